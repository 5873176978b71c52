#include "xml/lib_xml2.h"

#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/path_text.h"
#include "util/engine_exception.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

constexpr int kParseOptions = XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET;

std::mutex g_init_mutex;  // guards the one-time initialisation below
std::atomic<bool> g_initialised{false};

// Per thread: the schema scope in force, and the external resource refused
// since the last ParseXmlMemory began.
thread_local SchemaFileScope* t_scope = nullptr;
thread_local std::optional<std::string> t_refused;

void IgnoreError(void*, xmlErrorPtr) {}
void IgnoreGenericError(void*, const char*, ...) {}

// LocalPath maps a system identifier to a local path: a plain path (on
// Windows one that starts with a drive, C:\x or C:/x) or a file: URI with
// no host or localhost ("file:///srv/x", "file:///C:/x", and the short form
// "file:/C:/x" that libxml2 builds on Windows for a schema's includes). Any
// other scheme or host gives nothing.
std::optional<fs::path> LocalPath(std::string_view url) {
  constexpr std::string_view kFile = "file:";
  if (url.starts_with(kFile)) {
    url.remove_prefix(kFile.size());
    if (url.starts_with("//")) {
      url.remove_prefix(2);
      if (url.starts_with("localhost/")) url.remove_prefix(9);
    }
    if (!url.starts_with("/")) return std::nullopt;
    if (PathFromUtf8(url.substr(1)).has_root_name()) url.remove_prefix(1);
  } else if (!PathFromUtf8(url).has_root_name()) {
    const size_t colon = url.find(':');
    if (colon != std::string_view::npos && colon < url.find('/')) return std::nullopt;
  }
  fs::path local = PathFromUtf8(url);
  std::error_code ec;
  if (!fs::exists(local, ec) && url.find('%') != std::string_view::npos) {
    XmlCharPtr unescaped(reinterpret_cast<xmlChar*>(xmlURIUnescapeString(std::string(url).c_str(), 0, nullptr)));
    if (unescaped) local = PathFromUtf8(reinterpret_cast<const char*>(unescaped.get()));
  }
  return local;
}

xmlParserInputPtr LoadExternalEntity(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  try {
    if (url != nullptr && t_scope != nullptr) {
      const std::optional<fs::path> local = LocalPath(url);
      if (local && t_scope->Admit(*local)) {
        const std::string name = Utf8FromPath(*local);  // libxml2 takes UTF-8 file names on every system
        return xmlNewInputFromFile(ctxt, name.c_str());
      }
    }
    t_refused = url != nullptr ? url : (id != nullptr ? id : "");
  } catch (...) {
    t_refused = std::string();
  }
  return nullptr;
}

}  // namespace

void FreeXmlChar(xmlChar* p) { xmlFree(p); }
void FreeNsList(xmlNs** p) { xmlFree(p); }

bool InitLibXml2() {
  if (g_initialised.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(g_init_mutex);
  if (g_initialised.load(std::memory_order_relaxed)) return true;
  const int version = std::atoi(xmlParserVersion);
  if (version < LIBXML_VERSION || version / 10000 != LIBXML_VERSION / 10000) return false;
  xmlInitParser();
  xmlSetExternalEntityLoader(&LoadExternalEntity);
  // Errors are read from the last-error record; nothing goes to stderr.
  xmlThrDefSetStructuredErrorFunc(nullptr, &IgnoreError);
  xmlThrDefSetGenericErrorFunc(nullptr, &IgnoreGenericError);
  xmlSetStructuredErrorFunc(nullptr, &IgnoreError);
  xmlSetGenericErrorFunc(nullptr, &IgnoreGenericError);
  g_initialised.store(true, std::memory_order_release);
  return true;
}

void EnsureLibXml2() {
  if (!InitLibXml2()) throw EngineException(kLibXml2InitError);
  // libxml2 keeps its error handlers per thread; a thread that touched libxml2
  // before the initialisation keeps the default (printing) ones otherwise.
  xmlSetStructuredErrorFunc(nullptr, &IgnoreError);
  xmlSetGenericErrorFunc(nullptr, &IgnoreGenericError);
}

std::string LibXml2ErrorText(std::string_view prefix) {
  std::string text(prefix);
  const xmlError* error = xmlGetLastError();
  if (error == nullptr) return text;
  text += " --> ";
  text += std::to_string(error->code);
  text += " - ";
  if (error->message != nullptr) text += error->message;
  return text;
}

XmlDocPtr ParseXmlMemory(std::string_view bytes, std::string_view prefix, std::string* error) {
  // A parser context per read, freed here: one kept per thread would be freed
  // by the thread's exit, which on Windows comes after libxml2 has dropped
  // the thread's own state and crashes there.
  if (!InitLibXml2()) {  // the external-resource policy must be in place
    *error = kLibXml2InitError;
    return nullptr;
  }
  const std::unique_ptr<xmlParserCtxt, Deleter<xmlFreeParserCtxt>> context(xmlNewParserCtxt());
  xmlResetLastError();
  t_refused.reset();
  XmlDocPtr doc;
  if (context != nullptr && bytes.size() <= static_cast<size_t>(INT_MAX)) {
    doc.reset(xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                kParseOptions));
  }
  if (t_refused) {
    // libxml2 silently drops an entity it could not load; here it is an error.
    doc.reset();
    *error = std::string(prefix) + " --> " + std::to_string(XML_IO_LOAD_ERROR) +
             " - failed to load external entity \"" + *t_refused + "\"\n";
    t_refused.reset();
    return nullptr;
  }
  if (doc == nullptr || xmlDocGetRootElement(doc.get()) == nullptr) {
    *error = LibXml2ErrorText(prefix);
    return nullptr;
  }
  return doc;
}

SchemaFileScope::SchemaFileScope(const fs::path& schema) : previous_(t_scope) {
  std::error_code ec;
  folder_ = fs::absolute(schema, ec).lexically_normal().parent_path();
  t_scope = this;
}

SchemaFileScope::~SchemaFileScope() { t_scope = previous_; }

bool SchemaFileScope::Admit(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec).lexically_normal();
  if (ec || folder_.empty()) return false;
  if (!Below(absolute)) return false;
  files_.push_back(absolute);
  return true;
}

// Below answers whether an absolute, normalised path names something inside
// folder_. The names libxml2 passes may spell the folder differently from the
// schema's own path (letter case and short names on Windows, a link to the
// folder): an ancestor that is the folder itself on disk counts as well.
bool SchemaFileScope::Below(const fs::path& absolute) const {
  const fs::path relative = absolute.lexically_relative(folder_);
  if (!relative.empty() && *relative.begin() != "..") return true;
  std::error_code ec;
  for (fs::path ancestor = absolute.parent_path(); !ancestor.empty(); ancestor = ancestor.parent_path()) {
    if (fs::equivalent(ancestor, folder_, ec)) return true;
    if (ancestor == ancestor.root_path()) break;
  }
  return false;
}

}  // namespace orvo
