// The certificate part of the set-up check: each configured certificate
// source (PKCS#11 modules and their tokens, the browser's NSS database, the
// PKCS#12 folder) opened as the picker would open it, the certificates found,
// and those that expire soon.
#pragma once

#include <vector>

#include "platform/check_result.h"

namespace orvo {

// CheckCertificateSources returns one result per configured source (module
// loaded, tokens present, certificates found), one warning per certificate
// expired or expiring within `days` days, and a failure when no source
// offers any certificate. Listing a PKCS#12 file met for the first time may
// ask its password, as the picker would.
std::vector<CheckResult> CheckCertificateSources(int days);

}  // namespace orvo
