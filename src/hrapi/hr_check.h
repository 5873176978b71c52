// The HR back-end part of the set-up check: its address configured, and
// the server reachable over HTTPS with its certificate verified.
#pragma once

#include <chrono>

#include "platform/check_result.h"

namespace orvo {

// CheckHrServer connects to the host of ORVO_HR_URL with the configured
// trust and time limit (at most `limit`), without a token. A missing or bad
// setting is a failure.
CheckResult CheckHrServer(std::chrono::milliseconds limit);

}  // namespace orvo
