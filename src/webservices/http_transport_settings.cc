/*
 * Builds a fresh options object from the settings on each call and lets the time-out's
 * SettingsError pass to the caller.
 */
#include "webservices/http_transport_settings.h"

#include "platform/settings.h"

namespace orvo {

HttpTransportOptions HttpTransportOptionsFromSettings() {
  HttpTransportOptions options;
  options.timeout = std::chrono::milliseconds(settings::GetInt(kEsocialTimeoutMsSetting, 5000, 1, 600000));
  options.proxy = settings::GetOr(kProxySetting, "");
  options.ca_file = settings::GetOr(kCaFileSetting, "");
  return options;
}

}  // namespace orvo
