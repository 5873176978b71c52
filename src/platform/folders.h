// The folders the program reads and writes, with their settings applied: its
// own folder (Schemas/, read-only once installed), the folders it writes per
// user (the log, Docs/, state, cache) and the user's Documents folder (error
// files).
//
// Writable folders are chosen by trying them in order; a folder counts as
// writable only when a file can really be created there (see CanWriteIn), so
// the choice holds for root on a read-only mount as well.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/system_folders.h"

namespace orvo {

// The log file's name, in LogFolder().
inline constexpr char kLogFileName[] = "native.app.orvo.log";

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

// UserSchemasFolder returns ORVO_USER_SCHEMAS_DIR when set, else the
// per-user Schemas folder ($XDG_DATA_HOME or ~/.local/share, then
// "native.app.orvo/Schemas"; %LOCALAPPDATA% on Windows), where a user
// installs schemas beside a read-only program folder; it is not created.
// Raises SettingsError for a malformed settings file.
std::string UserSchemasFolder();

// CanWriteIn reports whether this process can create a file in folder or,
// when folder does not exist yet, in its nearest existing ancestor (where the
// missing levels would be made). It creates and removes a probe file rather
// than reading mode bits, so a read-only mount counts as unwritable for root
// too. Creates nothing that stays.
bool CanWriteIn(const std::filesystem::path& folder);

// LogFolderCandidates returns the folders LogFolder tries, in order:
// ORVO_LOG_DIR alone when it is set; otherwise the current folder (the
// browser starts the agent in the folder of its executable) and then
// $XDG_STATE_HOME/native.app.orvo (~/.local/state/native.app.orvo). Never
// empty. A malformed settings file counts as no ORVO_LOG_DIR here (the log
// is set up before that error can be reported); it never throws.
std::vector<std::string> LogFolderCandidates();

// LogFolder returns the first candidate where the log can be written: its
// kLogFileName opens for appending when it exists, else CanWriteIn holds.
// The folder may not exist yet (the logger creates it). Returns an empty
// string when no candidate is writable: the run's log is then lost, which
// `doctor` reports with LogFolderCandidates(). Never throws.
std::string LogFolder();

// DocsFolderCandidates returns the folders DocsFolder tries, in order:
// ORVO_DOCS_DIR alone when it is set; otherwise ProgramFolder()'s "Docs" and
// then $XDG_DATA_HOME/native.app.orvo/Docs
// (~/.local/share/native.app.orvo/Docs). Never empty. Raises SettingsError
// for a malformed settings file.
std::vector<std::string> DocsFolderCandidates();

// DocsFolder returns the first candidate where CanWriteIn holds (it may not
// exist yet: writers create it), or an empty string when none is writable;
// then a writer uses DocsFolderCandidates().back() and fails there with the
// system's reason, and `doctor` reports the candidates. Raises SettingsError
// for a malformed settings file.
std::string DocsFolder();

}  // namespace orvo
