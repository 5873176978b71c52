// The folders the operating system gives this process and user, before any
// program setting is applied: the executable's own folder, the home folder,
// the user's documents, cache, state and data base folders and the temporary
// folder.
// Settings and the program's folder rules are built on these.
#pragma once

#include <string>

namespace orvo {

// ExecutableFolder returns the folder of the running executable, or the
// current folder when the system cannot tell.
std::string ExecutableFolder();

// HomeFolder returns $HOME, or the password database entry.
std::string HomeFolder();

// UserDocumentsFolder returns the user's documents folder (XDG_DOCUMENTS_DIR
// or its entry in ~/.config/user-dirs.dirs) when it exists, else the home
// folder.
std::string UserDocumentsFolder();

// UserCacheBase returns the per-user cache base folder ($XDG_CACHE_HOME or
// ~/.cache); it is not created.
std::string UserCacheBase();

// WindowsDriveFolder returns the folder that Windows programs see as "C:\":
// the drive itself on Windows, elsewhere the drive_c folder of the user's
// default Wine prefix (~/.wine); it is not created.
std::string WindowsDriveFolder();

// UserConfigBase returns the per-user configuration base folder
// ($XDG_CONFIG_HOME when absolute, else ~/.config; %LOCALAPPDATA% on
// Windows); it is not created.
std::string UserConfigBase();

// UserStateBase returns the per-user state base folder ($XDG_STATE_HOME or
// ~/.local/state); it is not created.
std::string UserStateBase();

// UserDataBase returns the per-user data base folder ($XDG_DATA_HOME or
// ~/.local/share); it is not created.
std::string UserDataBase();

// TempFolder returns the system temporary folder.
std::string TempFolder();

// ProgramFolderKeepsData tells whether a writable program folder (and the
// folder the program starts in) is where its log and documents go before the
// per-user folders: on Linux a writable program folder is a developer's
// build; on Windows it is the per-user installation, which belongs to the
// installer and goes with the uninstaller, so the data never lands there.
bool ProgramFolderKeepsData();

}  // namespace orvo
