// Support subcommands `instalar` and `desinstalar`: register the agent as
// the native-messaging host of the current user's browsers, and remove
// exactly what registering wrote.
#pragma once

#include <string>
#include <vector>

namespace orvo {

// RunInstalar: instalar [chrome] [chromium] [edge] [firefox]
// [--perfil-chromium DIR]... Writes the manifests of the named browsers and
// profile folders (every browser when neither is named) for this executable
// and the extensions in ORVO_EXTENSION_IDS. Exit 0 registered, 1 a file
// could not be written, 2 usage or settings error (nothing written).
// instalar --todos-os-usuarios [--ids=LIST] writes, on Windows, the manifests
// of an installation for every user beside the executable (the MSI package
// runs it, and owns the keys and the removal); --ids first replaces
// ORVO_EXTENSION_IDS in the settings file.
int RunInstalar(const std::vector<std::string>& args);

// RunDesinstalar: desinstalar. Removes the recorded manifests still as
// written and the recorded folders left empty. Exit 0 done, 1 something
// could not be removed, 2 usage or an unreadable record.
int RunDesinstalar(const std::vector<std::string>& args);

}  // namespace orvo
