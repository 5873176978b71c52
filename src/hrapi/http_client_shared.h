// What the libcurl and WinHTTP back-ends of HttpClient share: the answer
// size limit and the texts of the failures both of them report.
#pragma once

#include <cstdint>
#include <string>

#include "hrapi/http_client.h"

namespace orvo {

// AnswerLimit returns options.max_answer_bytes, or else the
// ORVO_HR_MAX_ANSWER_BYTES setting (256 MiB by default). Raises
// SettingsError for a bad setting.
std::uint64_t AnswerLimit(const HttpOptions& options);

// AnswerTooLarge is the error of an answer whose body passes `limit`.
HttpError AnswerTooLarge(const std::string& url, std::uint64_t limit);

// CommunicationError is the error of a call that got no response.
HttpError CommunicationError(const std::string& url, const std::string& detail);

// StalledText is the detail of a transfer abandoned after `stall_timeout`.
std::string StalledText(const HttpOptions& options);

// UnreadableTrustFileText is the detail of an extra trust bundle that could
// not be read.
std::string UnreadableTrustFileText(const HttpOptions& options);

}  // namespace orvo
