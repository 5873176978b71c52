/*
 * Parses XML schemas with libxml2 and reuses them until one of the files they were read from
 * changes. Get serves a recent entry directly, compares file stamps once the check interval has
 * passed, and parses only when an entry is missing or outdated. FileExists relies on the same
 * check time to spare a disk access.
 */
#include "security/schema_cache.h"

#include <system_error>

#include "platform/file_stamp.h"
#include "platform/path_text.h"

namespace orvo {
namespace fs = std::filesystem;

SchemaCache& SchemaCache::Instance() {
  static SchemaCache cache;
  return cache;
}

// StampOf reads a file's modification time and size with one call to the
// system; a missing file has no stamp.
SchemaCache::Stamp SchemaCache::StampOf(const fs::path& file) { return Stamp{file, ReadFileStamp(file)}; }

// A file that was missing when stamped and is still missing counts as unchanged; one that has
// since appeared or vanished counts as changed.
bool SchemaCache::Changed(const Entry& entry) {
  for (const Stamp& stamp : entry.stamps) {
    if (!(StampOf(stamp.file) == stamp)) return true;
  }
  return false;
}

SchemaCache::Result SchemaCache::Get(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  auto it = entries_.find(path);
  if (it != entries_.end()) {
    Entry& entry = it->second;
    // With an interval of 1000 ms, a lookup 400 ms after the last check returns here without
    // touching the disk; one after 1200 ms compares the stamps and restarts the interval.
    if (now - entry.checked < check_interval_) return {entry.schema, {}, true};
    if (!Changed(entry)) {
      entry.checked = now;
      return {entry.schema, {}, true};
    }
  }

  if (!InitLibXml2()) return {nullptr, kLibXml2InitError};
  std::error_code ec;
  const fs::path absolute = fs::absolute(PathFromUtf8(path), ec).lexically_normal();
  xmlResetLastError();
  SchemaFileScope scope(absolute);
  const Stamp main_stamp = StampOf(absolute);  // taken before parsing: a change during the parse shows next time
  XmlSchemaParserCtxtPtr context(xmlSchemaNewParserCtxt(Utf8FromPath(absolute).c_str()));
  if (context == nullptr) {
    return {nullptr, LibXml2ErrorText("Error: não foi possivel criar um contexto de validação para o Schema")};
  }
  std::shared_ptr<xmlSchema> schema(xmlSchemaParse(context.get()), Deleter<xmlSchemaFree>());
  // Failures are not stored, so the next call parses again.
  if (schema == nullptr) return {nullptr, LibXml2ErrorText("Erro: Schema inválido")};

  Entry entry{schema, {main_stamp}, now};
  for (const fs::path& file : scope.files()) {
    // The main file keeps the stamp taken before the parse.
    if (file != absolute) entry.stamps.push_back(StampOf(file));
  }
  entries_[path] = std::move(entry);
  return {schema, {}, false};
}

// The lock is released before the disk is queried, so a slow file system does not hold up other
// lookups at that point.
bool SchemaCache::FileExists(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(path);
    if (it != entries_.end() && std::chrono::steady_clock::now() - it->second.checked < check_interval_) {
      return true;
    }
  }
  std::error_code ec;
  return fs::is_regular_file(PathFromUtf8(path), ec);
}

void SchemaCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

}  // namespace orvo
