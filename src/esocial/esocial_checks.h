// The engine's part of the set-up check: the schema files the engine
// validates against, and the eSocial services of the environment the
// commands send to.
#pragma once

#include <chrono>
#include <vector>

#include "platform/check_result.h"

namespace orvo {

// CheckSchemas looks in the engine's Schemas folder for the schema of every
// event type of the S-1.2 table that the agent sends, the batch schema and
// the W3C signature schema they import; any missing file is a failure.
CheckResult CheckSchemas();

// CheckEsocialEndpoints checks the endpoint table the engine would use and
// the hosts of its production services (see CheckEsocialServices).
std::vector<CheckResult> CheckEsocialEndpoints(std::chrono::milliseconds limit);

}  // namespace orvo
