// The engine's part of the set-up check: the schema files the engine
// validates against, and the eSocial services of the environment the
// commands send to.
#pragma once

#include <chrono>
#include <vector>

#include "platform/check_result.h"

namespace orvo {

// CheckSchemas reports the schemas the engine validates against: one line
// for the batch schema and the W3C signature schema in the program's Schemas
// folder (a missing one is a failure), then one per layout (SituacaoLeiautes
// over the program's and the user's Schemas folders) telling where its event
// schemas were found and which event types have none. A layout with some
// schemas missing is a failure; one with none at all is a warning while
// another layout is complete, else a failure.
std::vector<CheckResult> CheckSchemas();

// CheckEsocialEndpoints checks the endpoint table the engine would use and
// the hosts of its production services (see CheckEsocialServices).
std::vector<CheckResult> CheckEsocialEndpoints(std::chrono::milliseconds limit);

}  // namespace orvo
