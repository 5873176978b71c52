// The folders the program reads and writes, with their settings applied: its
// own folder (Docs/, Schemas/), the user's Documents folder (error files) and
// the per-user cache folder.
#pragma once

#include <string>

#include "platform/system_folders.h"

namespace orvo {

// ProgramFolder returns ORVO_DATA_DIR when set, else ExecutableFolder().
std::string ProgramFolder();

// DocumentsFolder returns ORVO_DOCUMENTS_DIR when set, else the XDG documents
// folder (XDG_DOCUMENTS_DIR or ~/.config/user-dirs.dirs) when it exists, else
// the home folder.
std::string DocumentsFolder();

// StateFolder returns ORVO_STATE_DIR when set, else the per-user state folder
// for this program ($XDG_STATE_HOME or ~/.local/state, then
// "native.app.orvo"); it is not created.
std::string StateFolder();

// CacheFolder returns the per-user cache folder for this program
// ($XDG_CACHE_HOME or ~/.cache, then "native.app.orvo"); it is not created.
std::string CacheFolder();

}  // namespace orvo
