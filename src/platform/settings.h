// Program settings: JSON files of key/value pairs plus environment variables
// of the same names. A key takes its value from the first of
//   1. the environment variable;
//   2. the user's own file, native.app.orvo/native.app.orvo.json in the
//      per-user configuration folder ($XDG_CONFIG_HOME or ~/.config;
//      %LOCALAPPDATA% on Windows), which a user without admin rights may
//      write;
//   3. the program's file: the path in ORVO_SETTINGS, else
//      "native.app.orvo.json" beside the executable (the deployer's);
// and otherwise has its default. An absent file sets nothing; a null value
// sets nothing. Values in the files are JSON strings, numbers, booleans or
// (for list keys) arrays of strings. The files are read once, on the first
// lookup; lookups are thread-safe. A malformed file or value raises
// SettingsError, whose message is meant for the user.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace settings {

// Keys known to the program. Each is documented in the README.
inline constexpr const char* kSettingsFile = "ORVO_SETTINGS";
inline constexpr const char* kDataDir = "ORVO_DATA_DIR";
inline constexpr const char* kDocumentsDir = "ORVO_DOCUMENTS_DIR";
inline constexpr const char* kStateDir = "ORVO_STATE_DIR";
inline constexpr const char* kLogDir = "ORVO_LOG_DIR";
inline constexpr const char* kDocsDir = "ORVO_DOCS_DIR";
// The per-user Schemas folder, searched after the program folder's.
inline constexpr const char* kUserSchemasDir = "ORVO_USER_SCHEMAS_DIR";
// Browser extensions allowed to start the agent (list): Chrome-format ids
// for the Chromium family, add-on ids for Firefox.
inline constexpr const char* kExtensionIds = "ORVO_EXTENSION_IDS";
// Largest answer of the HR back-end held in memory, in bytes (default
// 256 MiB); a downloaded file goes to disk and is not bound by it.
inline constexpr const char* kHrMaxAnswerBytes = "ORVO_HR_MAX_ANSWER_BYTES";
// Largest total size an archive's entries may declare before it is unpacked,
// in bytes (default 4 GiB).
inline constexpr const char* kUnzipMaxBytes = "ORVO_UNZIP_MAX_BYTES";
// Threads that sign events ahead of the sign and transmit commands with a
// key held in software (0: none; default: the number of cores, at most 4,
// none on one core).
inline constexpr const char* kSignWorkers = "ORVO_SIGN_WORKERS";
// Seconds a transmit run waits for another run of the same HR back-end and
// tenant to end before it refuses (default 15).
inline constexpr const char* kTransmitWait = "ORVO_TRANSMIT_WAIT";

// FilePath returns the program's settings file's path: ORVO_SETTINGS, else
// native.app.orvo.json beside the executable.
std::string FilePath();

// UserFilePath returns the path of the user's own settings file.
std::string UserFilePath();

// Where a key's value comes from.
struct Origin {
  enum class Kind { kDefault, kProgramFile, kUserFile, kEnvironment };
  Kind kind = Kind::kDefault;
  std::string file;  // the file, for kProgramFile and kUserFile
};

// OriginOf tells which of the sources above sets key.
Origin OriginOf(std::string_view key);

// SetKeys returns, sorted, the names of the ORVO_ environment variables set
// and the keys the files set (their comment keys, which begin with "//",
// left out).
std::vector<std::string> SetKeys();

// Get returns the value of key (environment first, then the file), or nothing
// when neither sets it. An empty environment variable counts as unset.
std::optional<std::string> Get(std::string_view key);

// GetOr returns Get(key) or fallback.
std::string GetOr(std::string_view key, std::string_view fallback);

// GetInt returns the integer value of key, or fallback when unset. Raises
// SettingsError when the value is not a whole number in [min, max].
long long GetInt(std::string_view key, long long fallback, long long min, long long max);

// GetBool accepts true/false, 1/0, yes/no (any case).
bool GetBool(std::string_view key, bool fallback);

// GetList returns a list value: a JSON array in the file, or the environment
// text split at the platform's path-list separator (":" here, ";" on Windows).
std::vector<std::string> GetList(std::string_view key);

// Reload forgets what was read, so the next lookup reads the file again
// (used by tests that change ORVO_SETTINGS).
void Reload();

}  // namespace settings
}  // namespace orvo
