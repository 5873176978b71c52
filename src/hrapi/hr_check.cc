/*
 * Reads the address and the connection settings first and probes the server only when both are
 * valid; a SettingsError becomes a failed result with a hint instead of reaching the caller.
 */
#include "hrapi/hr_check.h"

#include <algorithm>

#include "hrapi/hr_settings.h"
#include "platform/settings.h"
#include "platform/tls_probe.h"

namespace orvo {

CheckResult CheckHrServer(std::chrono::milliseconds limit) {
  constexpr char kSubject[] = "Servidor de RH";
  std::string url;
  HttpOptions http;
  try {
    url = HrBaseUrlFromSettings();
    http = HttpOptionsFromSettings();
  } catch (const SettingsError& e) {
    return {kSubject, CheckStatus::kFailure, e.what(),
            std::string("defina ") + settings::kHrUrl + " com o endereço https do servidor de RH"};
  }
  TlsProbeOptions options;
  options.ca_file = http.ca_file;
  // The shorter limit wins: 5 s from the caller against a configured 30 s gives 5000 ms.
  options.timeout = std::min(limit, std::chrono::duration_cast<std::chrono::milliseconds>(http.connect_timeout));
  return ReachabilityCheck(kSubject, url, options, settings::kCaFile);
}

}  // namespace orvo
