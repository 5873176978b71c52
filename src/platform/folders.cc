/*
 * Picks folders from a setting where one exists, else from a system default. The plain lookups
 * return a path untested, while the log and Docs folders come from an ordered candidate list whose
 * first writable entry wins. Writability is tried on disk at each call and not remembered here, so
 * two calls can differ.
 */
#include "platform/folders.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/path_text.h"
#include "platform/scratch_file.h"
#include "platform/settings.h"
#include "platform/system_folders.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

constexpr char kProgramName[] = "native.app.orvo";

// NearestExisting returns folder, or its nearest ancestor that exists; empty
// when none does (a relative path whose first level is missing counts as the
// current folder's child).
fs::path NearestExisting(const fs::path& folder) {
  std::error_code ec;
  fs::path p = folder.is_relative() ? fs::current_path(ec) / folder : folder;
  if (ec) return {};
  // Resolves ".." first, so that each parent_path() below really climbs one level.
  p = p.lexically_normal();
  while (!p.empty()) {
    // An error from exists() reads as "not there" and the climb goes on: with only /a present,
    // /a/b/c tries /a/b/c, /a/b, then returns /a.
    if (fs::exists(p, ec)) return p;
    // The root is its own parent, so without this stop a missing root would loop forever.
    if (p == p.root_path()) break;
    p = p.parent_path();
  }
  return {};
}

// CanAppendTo reports whether an existing file opens for appending; opening
// it that way changes nothing.
bool CanAppendTo(const fs::path& file) { return std::ofstream(file, std::ios::app).is_open(); }

// OptionalSetting is settings::Get, with a malformed settings file read as
// "not set".
std::optional<std::string> OptionalSetting(const char* key) {
  try {
    return settings::Get(key);
  } catch (const SettingsError&) {
    return std::nullopt;
  }
}

}  // namespace

std::string ProgramFolder() {
  if (auto dir = settings::Get(settings::kDataDir)) return *dir;
  return ExecutableFolder();
}

std::string DocumentsFolder() {
  if (auto dir = settings::Get(settings::kDocumentsDir)) return *dir;
  return UserDocumentsFolder();
}

std::string StateFolder() {
  if (auto dir = settings::Get(settings::kStateDir)) return *dir;
  return Utf8FromPath(PathFromUtf8(UserStateBase()) / kProgramName);
}

std::string CacheFolder() { return Utf8FromPath(PathFromUtf8(UserCacheBase()) / kProgramName); }

std::string UserSchemasFolder() {
  if (auto dir = settings::Get(settings::kUserSchemasDir)) return *dir;
  return Utf8FromPath(PathFromUtf8(UserDataBase()) / kProgramName / "Schemas");
}

bool CanWriteIn(const fs::path& folder) {
  const fs::path existing = NearestExisting(folder);
  std::error_code ec;
  // The nearest existing level may be a plain file, under which no folder can be made.
  if (existing.empty() || !fs::is_directory(existing, ec)) return false;
  try {
    const ScratchFile probe(existing);  // removed again when it goes
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::string> LogFolderCandidates() {
  if (auto dir = OptionalSetting(settings::kLogDir)) return {*dir};
  std::vector<std::string> out;
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  if (!ec && ProgramFolderKeepsData()) out.push_back(Utf8FromPath(current));
  // Built from UserStateBase(), not StateFolder(), which would let a SettingsError out and would
  // move the log with kStateDir. Added unconditionally, so the list is never empty.
  out.push_back(Utf8FromPath(PathFromUtf8(UserStateBase()) / kProgramName));
  return out;
}

std::string LogFolder() {
  for (const std::string& dir : LogFolderCandidates()) {
    const fs::path file = PathFromUtf8(dir) / kLogFileName;
    std::error_code ec;
    // An existing log is tested itself, since a folder may accept new files while this one refuses
    // writing.
    const bool writable = fs::exists(file, ec) ? CanAppendTo(file) : CanWriteIn(PathFromUtf8(dir));
    if (writable) return dir;
  }
  return {};
}

std::vector<std::string> DocsFolderCandidates() {
  if (auto dir = settings::Get(settings::kDocsDir)) return {*dir};
  std::vector<std::string> out;
  if (ProgramFolderKeepsData()) out.push_back(Utf8FromPath(PathFromUtf8(ProgramFolder()) / "Docs"));
  out.push_back(Utf8FromPath(PathFromUtf8(UserDataBase()) / kProgramName / "Docs"));
  return out;
}

std::string DocsFolder() {
  for (const std::string& dir : DocsFolderCandidates()) {
    if (CanWriteIn(PathFromUtf8(dir))) return dir;
  }
  return {};
}

}  // namespace orvo
