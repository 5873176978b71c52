// The settings of the eSocial HTTPS transport, whatever its library.
#pragma once

#include "webservices/doc_ssl_http_class.h"

namespace orvo {

// Setting keys of the transport (documented in the README).
inline constexpr const char* kEsocialTimeoutMsSetting = "ORVO_ESOCIAL_TIMEOUT_MS";
inline constexpr const char* kEsocialCallTimeoutMsSetting = "ORVO_ESOCIAL_CALL_TIMEOUT_MS";
inline constexpr const char* kEsocialMaxAnswerBytesSetting = "ORVO_ESOCIAL_MAX_ANSWER_BYTES";
inline constexpr const char* kProxySetting = "ORVO_PROXY";
inline constexpr const char* kCaFileSetting = "ORVO_CA_FILE";

// HttpTransportOptionsFromSettings reads ORVO_ESOCIAL_TIMEOUT_MS (default
// 5000, 1 to 600000), ORVO_ESOCIAL_CALL_TIMEOUT_MS (default 120000, 1 to
// 3600000), ORVO_ESOCIAL_MAX_ANSWER_BYTES (default 64 MiB), ORVO_PROXY and
// ORVO_CA_FILE. Raises SettingsError for a number that is not a whole number
// in range.
HttpTransportOptions HttpTransportOptionsFromSettings();

}  // namespace orvo
