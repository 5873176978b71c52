// The platform's part of the set-up check: the settings file, the program
// itself, and the folders it writes per user (Docs, the log, the state).
#pragma once

#include <vector>

#include "platform/check_result.h"

namespace orvo {

// CheckSettings reports the program's and the user's settings files (each
// read or absent) and, for every key set, where its value comes from: the
// environment, the user's file or the program's; a file that cannot be read
// or parsed, or an invalid list of extension ids, is a failure.
CheckResult CheckSettings();

// CheckProgram reports the running executable and the program folder; a
// program folder that does not exist is a failure.
CheckResult CheckProgram();

// CheckWritableFolders reports whether the Docs, log and state folders can
// be written; a folder that cannot is a failure.
std::vector<CheckResult> CheckWritableFolders();

}  // namespace orvo
