// The platform's part of the set-up check: the settings file and the
// program itself.
#pragma once

#include "platform/check_result.h"

namespace orvo {

// CheckSettings reports which settings file is read (or that none exists
// and defaults apply); a file that cannot be read or parsed, or an invalid
// list of extension ids, is a failure.
CheckResult CheckSettings();

// CheckProgram reports the running executable and the program folder; a
// program folder that does not exist is a failure.
CheckResult CheckProgram();

}  // namespace orvo
