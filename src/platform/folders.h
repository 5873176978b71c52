// The folders the program reads and writes: its own folder (Docs/, Schemas/,
// the endpoint override file), the user's Documents folder (error files),
// the per-user cache folder and the temporary folder.
#pragma once

#include <string>

namespace orvo {

// ExecutableFolder returns the folder of the running executable.
std::string ExecutableFolder();

// ProgramFolder returns ORVO_DATA_DIR when set, else ExecutableFolder().
std::string ProgramFolder();

// DocumentsFolder returns ORVO_DOCUMENTS_DIR when set, else the XDG documents
// folder (XDG_DOCUMENTS_DIR or ~/.config/user-dirs.dirs) when it exists, else
// the home folder.
std::string DocumentsFolder();

// CacheFolder returns the per-user cache folder for this program
// ($XDG_CACHE_HOME or ~/.cache, then "native.app.orvo"); it is not created.
std::string CacheFolder();

// HomeFolder returns $HOME, or the password database entry.
std::string HomeFolder();

// TempFolder returns the system temporary folder.
std::string TempFolder();

}  // namespace orvo
