/*
 * Keeps parsed libxml2 schemas by path and hands them out as shared pointers. A lookup holds the
 * map lock just long enough to find or create an entry, then works under that entry's own lock: it
 * reuses the schema, compares file stamps, or parses inside a SchemaFileScope whose file list
 * becomes the new stamps. The existence check asks the same entries before it goes to the disk.
 */
#include "xml/schema_cache.h"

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

bool SchemaCache::Changed(const Entry& entry) {
  for (const Stamp& stamp : entry.stamps) {
    // A missing file has an empty stamp, so deleting or restoring one counts as a change too.
    if (!(StampOf(stamp.file) == stamp)) return true;
  }
  return false;
}

std::shared_ptr<SchemaCache::Entry> SchemaCache::EntryOf(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A new path gets a null slot here, filled before the lock is released, so two threads asking
  // together share one entry.
  std::shared_ptr<Entry>& entry = entries_[path];
  if (entry == nullptr) entry = std::make_shared<Entry>();
  return entry;
}

SchemaCache::Result SchemaCache::Get(const std::string& path) {
  const std::shared_ptr<Entry> entry = EntryOf(path);
  std::lock_guard<std::mutex> lock(entry->mutex);
  const auto now = std::chrono::steady_clock::now();
  if (entry->schema != nullptr) {
    if (now - entry->checked < check_interval_) return {entry->schema, {}, true};
    if (!Changed(*entry)) {
      entry->checked = now;
      return {entry->schema, {}, true};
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
  // A failed parse leaves the entry as it was, so the next Get tries again.
  if (schema == nullptr) return {nullptr, LibXml2ErrorText("Erro: Schema inválido")};

  std::vector<Stamp> stamps{main_stamp};
  // The scope must still be alive here, because it owns the list.
  for (const fs::path& file : scope.files()) {
    if (file != absolute) stamps.push_back(StampOf(file));
  }
  entry->schema = schema;
  entry->stamps = std::move(stamps);
  entry->checked = now;
  return {schema, {}, false};
}

bool SchemaCache::FileExists(const std::string& path) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(path);
    if (it != entries_.end()) entry = it->second;
  }
  if (entry != nullptr) {
    // Waiting for the lock would hold this check up for a whole parse, so a busy entry goes to the
    // disk check.
    std::unique_lock<std::mutex> lock(entry->mutex, std::try_to_lock);
    // An entry being parsed right now was found a moment ago: look again.
    if (lock.owns_lock() && entry->schema != nullptr &&
        std::chrono::steady_clock::now() - entry->checked < check_interval_) {
      return true;
    }
  }
  std::error_code ec;
  return fs::is_regular_file(PathFromUtf8(path), ec);
}

void SchemaCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A Get already running keeps its entry through its own shared pointer.
  entries_.clear();
}

}  // namespace orvo
