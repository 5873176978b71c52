// The certificate part of the set-up check: each configured certificate
// source (PKCS#11 modules and their tokens, the browser's NSS database, the
// PKCS#12 folder) opened as the picker would open it, the certificates found,
// and those that expire soon.
#pragma once

#include <vector>

#include "platform/check_result.h"

namespace orvo {

// CheckCertificateSources returns one result per configured source (module
// loaded, tokens present, each NSS database read, certificates found), one
// warning per certificate expired or expiring within `days` days, a failure
// when no source offers any certificate or every one found is expired (the
// commands refuse them), and the certificate ORVO_CERT_SERIAL takes (a
// failure when missing or expired). Nothing is asked: a PKCS#12 file never
// opened is reported by its name.
std::vector<CheckResult> CheckCertificateSources(int days);

}  // namespace orvo
