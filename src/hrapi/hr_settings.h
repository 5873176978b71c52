// Settings of the connection to the HR back-end: its base address, the extra
// trust bundle and the time limits of every call.
#pragma once

#include <string>

#include "hrapi/http_client.h"

namespace orvo {
namespace settings {

// Base address of the HR back-end, e.g. https://rh.example/empresa (required).
inline constexpr const char* kHrUrl = "ORVO_HR_URL";
// PEM bundle trusted in addition to the system store (optional).
inline constexpr const char* kCaFile = "ORVO_CA_FILE";
// Seconds to wait for a connection (default 30).
inline constexpr const char* kHttpConnectTimeout = "ORVO_HTTP_CONNECT_TIMEOUT";
// Seconds a transfer may go without moving data before it is abandoned
// (default 120).
inline constexpr const char* kHttpStallTimeout = "ORVO_HTTP_STALL_TIMEOUT";
// Seconds a whole call may take, however its bytes trickle in (default 1800).
inline constexpr const char* kHttpCallTimeout = "ORVO_HTTP_CALL_TIMEOUT";

}  // namespace settings

// HrBaseUrlFromSettings returns the HR back-end's base address. A missing
// value, or one that is not an https address, raises SettingsError: the bearer
// token must never travel in clear.
std::string HrBaseUrlFromSettings();

// HttpOptionsFromSettings returns the trust bundle and time limits; a bad
// value raises SettingsError.
HttpOptions HttpOptionsFromSettings();

}  // namespace orvo
