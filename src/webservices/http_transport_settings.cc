#include "webservices/http_transport_settings.h"

#include "platform/settings.h"

namespace orvo {

HttpTransportOptions HttpTransportOptionsFromSettings() {
  HttpTransportOptions options;
  options.timeout = std::chrono::milliseconds(settings::GetInt(kEsocialTimeoutMsSetting, 5000, 1, 600000));
  options.call_timeout = std::chrono::milliseconds(settings::GetInt(kEsocialCallTimeoutMsSetting, 120000, 1, 3600000));
  options.max_answer_bytes =
      static_cast<std::uint64_t>(settings::GetInt(kEsocialMaxAnswerBytesSetting, 64LL * 1024 * 1024, 1, 1LL << 62));
  options.proxy = settings::GetOr(kProxySetting, "");
  options.ca_file = settings::GetOr(kCaFileSetting, "");
  return options;
}

}  // namespace orvo
