// The libxml2 binding: one-time process initialisation, owning handle types,
// the error text built from libxml2's last error, and the one way this program
// parses XML from memory.
//
// Documents come from outside, so parsing never touches the network and never
// loads an external DTD or entity: a document that names one fails to parse.
// Schema files may read their own includes and imports, but only from the
// folder of the schema being parsed (see SchemaFileScope). The rule is
// process-wide (libxml2's external entity loader): outside a SchemaFileScope
// libxml2 reads no file at all, so documents are parsed from memory.
#pragma once

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/deleter.h"

namespace orvo {

inline constexpr const char* kLibXml2InitError = "Erro ao inicializar a Biblioteca LibXML2";

void FreeXmlChar(xmlChar* p);
void FreeNsList(xmlNs** p);

using XmlDocPtr = std::unique_ptr<xmlDoc, Deleter<xmlFreeDoc>>;
using XmlNodePtr = std::unique_ptr<xmlNode, Deleter<xmlFreeNode>>;
using XmlCharPtr = std::unique_ptr<xmlChar, Deleter<FreeXmlChar>>;
using XmlNsListPtr = std::unique_ptr<xmlNs*, Deleter<FreeNsList>>;  // from xmlGetNsList
using XmlBufferPtr = std::unique_ptr<xmlBuffer, Deleter<xmlBufferFree>>;
using XmlSchemaPtr = std::unique_ptr<xmlSchema, Deleter<xmlSchemaFree>>;
using XmlSchemaParserCtxtPtr = std::unique_ptr<xmlSchemaParserCtxt, Deleter<xmlSchemaFreeParserCtxt>>;
using XmlSchemaValidCtxtPtr = std::unique_ptr<xmlSchemaValidCtxt, Deleter<xmlSchemaFreeValidCtxt>>;

// InitLibXml2 initialises libxml2 once per process (under a lock; later
// calls only read a flag) and installs the external-resource policy and a
// silent error handler. It answers false when the library linked at run time
// is older than the one the program was built with.
bool InitLibXml2();

// EnsureLibXml2 is InitLibXml2 that raises EngineException
// "Erro ao inicializar a Biblioteca LibXML2" instead of answering false.
void EnsureLibXml2();

// LibXml2ErrorText returns prefix + " --> " + code + " - " + message of
// libxml2's last error on this thread (message as libxml2 wrote it), or
// prefix alone when there is none.
std::string LibXml2ErrorText(std::string_view prefix);

// ParseXmlMemory parses bytes as an XML document: internal entities are
// substituted and default attributes of the internal subset completed; the
// network, external DTDs and external entities are never read. On failure it
// returns null and sets *error to the error text of prefix (as
// LibXml2ErrorText, or naming the refused external resource), or to
// "Erro ao inicializar a Biblioteca LibXML2".
XmlDocPtr ParseXmlMemory(std::string_view bytes, std::string_view prefix, std::string* error);

// While a SchemaFileScope lives, libxml2 may read files on this thread from
// below the folder of `schema` (the schema itself, its includes and imports);
// every file read is listed in files(). Anything else stays refused.
class SchemaFileScope {
 public:
  explicit SchemaFileScope(const std::filesystem::path& schema);
  ~SchemaFileScope();
  SchemaFileScope(const SchemaFileScope&) = delete;
  SchemaFileScope& operator=(const SchemaFileScope&) = delete;

  const std::vector<std::filesystem::path>& files() const { return files_; }

  // Admit answers whether path lies below the allowed folder and, when it
  // does, records it.
  bool Admit(const std::filesystem::path& path);

 private:
  bool Below(const std::filesystem::path& absolute) const;

  std::filesystem::path folder_;
  std::vector<std::filesystem::path> files_;
  SchemaFileScope* previous_;
};

}  // namespace orvo
