// Parsed XML schemas kept per file path for the life of the process.
//
// Parsing an eSocial schema (with the signature schema it imports) costs far
// more than validating one event against it, so each schema is parsed once and
// parsed again when the schema file, or a file it includes or imports,
// changes (size or modification time). The files are looked at no more often
// than once per verification interval (a second for the process-wide cache),
// so a replaced schema takes effect within that time. Thread-safe: each
// path has a lock of its own, so a schema is parsed once however many
// threads ask for it at the same time (the others wait for that parse),
// while threads asking for different schemas parse them side by side; the
// cache's own lock is held only to find a path's entry. A schema handed out
// stays alive while a caller validates with it, even if a newer version
// replaces it.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_stamp.h"
#include "xml/lib_xml2.h"

namespace orvo {

class SchemaCache {
 public:
  // Result of a lookup: a schema, or null with the reason in error.
  struct Result {
    std::shared_ptr<xmlSchema> schema;
    std::string error;
    bool reused = false;  // true when no parse was needed
  };

  explicit SchemaCache(std::chrono::milliseconds check_interval = std::chrono::seconds(1))
      : check_interval_(check_interval) {}

  // Instance returns the process-wide cache.
  static SchemaCache& Instance();

  // Get returns the parsed schema of the file at path (cached under the path
  // as given), parsing it when it is not cached or has changed. On failure
  // the schema is null and error holds
  // "Error: não foi possivel criar um contexto de validação para o Schema" or
  // "Erro: Schema inválido" with libxml2's error text.
  Result Get(const std::string& path);

  // FileExists answers whether path names a regular file. A schema cached
  // under path whose files were looked at within the check interval counts
  // as present without looking again.
  bool FileExists(const std::string& path);

  // Clear forgets every cached schema.
  void Clear();

 private:
  struct Stamp {
    std::filesystem::path file;
    std::optional<FileStamp> stamp;  // none while the file is missing
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    std::mutex mutex;                               // guards the members below; held during a parse
    std::shared_ptr<xmlSchema> schema;              // null until parsed
    std::vector<Stamp> stamps;                      // the schema file and every file it read
    std::chrono::steady_clock::time_point checked;  // when stamps were last compared
  };

  static Stamp StampOf(const std::filesystem::path& file);
  static bool Changed(const Entry& entry);
  std::shared_ptr<Entry> EntryOf(const std::string& path);

  const std::chrono::milliseconds check_interval_;
  std::mutex mutex_;                                                    // guards entries_ only
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> entries_;  // keyed by the path as given
};

}  // namespace orvo
