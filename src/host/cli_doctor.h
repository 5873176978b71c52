// Support subcommand `doctor`: checks the whole set-up of the agent for the
// current user and prints one table with what is wrong and what to do.
#pragma once

#include <string>
#include <vector>

namespace orvo {

// RunDoctor: doctor [--perfil-chromium DIR]... Runs the checks of every
// layer (settings, program, writable folders, schemas, endpoint table,
// certificate sources, HR back-end and eSocial hosts, browser registrations,
// plus the given Chromium profile folders). Exit 0 when nothing failed
// (warnings allowed), 1 when something failed, 2 usage.
int RunDoctor(const std::vector<std::string>& args);

}  // namespace orvo
