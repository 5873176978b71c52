/*
 * Reads the base address and the time limits from the settings and refuses bad values with
 * SettingsError, before any connection is tried.
 */
#include "hrapi/hr_settings.h"

#include <algorithm>
#include <cctype>

#include "platform/settings.h"

namespace orvo {

std::string HrBaseUrlFromSettings() {
  auto url = settings::Get(settings::kHrUrl);
  if (!url) {
    throw SettingsError(std::string("Endereço do servidor de RH não configurado: defina ") + settings::kHrUrl +
                        " (por exemplo https://rh.example/empresa)");
  }
  std::string scheme = url->substr(0, 8);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "https://" || url->size() == 8) {
    throw SettingsError(std::string("Valor inválido para a configuração ") + settings::kHrUrl +
                        ": o endereço deve começar com https://");
  }
  return *url;
}

HttpOptions HttpOptionsFromSettings() {
  HttpOptions options;
  // max_answer_bytes stays empty, which leaves that limit to its own setting.
  options.ca_file = settings::GetOr(settings::kCaFile, "");
  options.connect_timeout = std::chrono::seconds(settings::GetInt(settings::kHttpConnectTimeout, 30, 1, 600));
  options.stall_timeout = std::chrono::seconds(settings::GetInt(settings::kHttpStallTimeout, 120, 1, 3600));
  options.call_timeout = std::chrono::seconds(settings::GetInt(settings::kHttpCallTimeout, 1800, 1, 86400));
  return options;
}

}  // namespace orvo
