// The eSocial part of the set-up check: the endpoint table in use (the
// override file or the one built in), the addresses of the services the
// agent calls, and each of their hosts reachable with TLS verified.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/check_result.h"

namespace orvo {

// CheckEsocialServices reads the table as the engine would (`ini_servicos`
// when that file exists), takes the batch submission and batch query
// addresses from the environment's section, and probes each distinct host
// with the transport's trust, proxy and TLS version, within at most `limit`.
// No client certificate is sent.
std::vector<CheckResult> CheckEsocialServices(const std::string& ini_servicos, bool producao_restrita,
                                              std::chrono::milliseconds limit);

}  // namespace orvo
