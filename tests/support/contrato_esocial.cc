/*
 * Judges XML documents and SOAP requests against the schemas and service descriptions kept in the
 * source tree. The answer is text: empty means accepted, anything else is the reason for refusal.
 * XmlLido owns a parsed tree, and the nodes it hands out are plain pointers that live no longer
 * than it does. Esquema compiles one schema and validates such a node. ErrosDoPedido joins them:
 * it reads the expected names from the description, walks the envelope down to the one document it
 * carries, and passes that node to the schema check.
 */
#include "support/contrato_esocial.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlschemas.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace orvo::testing {
namespace {

constexpr std::string_view kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view kXsd = "http://www.w3.org/2001/XMLSchema";
constexpr std::string_view kWsdl = "http://schemas.xmlsoap.org/wsdl/";

// Messages are appended, so one parse or validation that reports several errors returns them all
// in order.
void JuntarErro(void* destino, const xmlError* erro) {
  auto* texto = static_cast<std::string*>(destino);
  if (erro != nullptr && erro->message != nullptr) {
    *texto += erro->message;
  }
}

// libxml2's structured-error callback type differs in constness across
// versions; this adapter takes what the library passes.
void JuntarErroCallback(void* destino, xmlErrorPtr erro) { JuntarErro(destino, erro); }

// A compiled schema together with the errors met while compiling it. When compiling fails, schema
// stays null and Validar answers with erros for any document.
struct Esquema {
  xmlSchemaPtr schema = nullptr;
  std::string erros;
  explicit Esquema(const std::string& xsd) {
    const std::string caminho = (PastaContrato() / xsd).string();
    // The published schemas import each other by file name: for the time
    // of the parse, files load as libxml2 loads them (never the network),
    // whatever loader the program's own layer has set.
    const xmlExternalEntityLoader antes = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    xmlSchemaParserCtxtPtr p = xmlSchemaNewParserCtxt(caminho.c_str());
    xmlSchemaSetParserStructuredErrors(p, JuntarErroCallback, &erros);
    schema = xmlSchemaParse(p);
    xmlSchemaFreeParserCtxt(p);
    // The loader is a process-wide setting, so it is put back as soon as the parse ends, whether
    // or not a schema came out.
    xmlSetExternalEntityLoader(antes);
    if (schema == nullptr) erros = "esquema " + caminho + " ilegível: " + erros;
  }
  ~Esquema() {
    if (schema != nullptr) xmlSchemaFree(schema);
  }
  // Validates the subtree at no, or the whole document when no is null. An empty result means
  // valid.
  std::string Validar(xmlDocPtr doc, xmlNodePtr no) {
    if (schema == nullptr) return erros;
    std::string saida;
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(v, JuntarErroCallback, &saida);
    const int r = no != nullptr ? xmlSchemaValidateOneElement(v, no) : xmlSchemaValidateDoc(v, doc);
    xmlSchemaFreeValidCtxt(v);
    // A nonzero result without any message, such as -1 for an internal failure, becomes "inválido
    // (-1)"; returned empty, it would read as valid.
    if (r != 0 && saida.empty()) saida = "inválido (" + std::to_string(r) + ")";
    return saida;
  }
};

// NONET forbids network access, and NOCDATA turns CDATA sections into ordinary text nodes.
constexpr int kOpcoes = XML_PARSE_NONET | XML_PARSE_NOCDATA;

// An element without a namespace is compared as if its namespace were empty, so a missing xmlns
// does not match a required one.
bool Nome(const xmlNode* no, std::string_view ns, std::string_view local) {
  if (no == nullptr || no->type != XML_ELEMENT_NODE) return false;
  const std::string_view n = no->ns != nullptr && no->ns->href != nullptr
                                 ? std::string_view(reinterpret_cast<const char*>(no->ns->href))
                                 : std::string_view();
  return n == ns && std::string_view(reinterpret_cast<const char*>(no->name)) == local;
}

// Text and comments are skipped, so indentation between elements does not count when callers
// require exactly one child.
std::vector<const xmlNode*> FilhosElemento(const xmlNode* no) {
  std::vector<const xmlNode*> filhos;
  for (const xmlNode* f = no->children; f != nullptr; f = f->next) {
    if (f->type == XML_ELEMENT_NODE) filhos.push_back(f);
  }
  return filhos;
}

// Visits no, its following siblings and everything below them in document order. Only the local
// name is compared; callers that care about the namespace check it themselves.
void Coletar(const xmlNode* no, std::string_view local, std::vector<const xmlNode*>& saida) {
  for (const xmlNode* f = no; f != nullptr; f = f->next) {
    if (f->type != XML_ELEMENT_NODE) continue;
    if (std::string_view(reinterpret_cast<const char*>(f->name)) == local) saida.push_back(f);
    Coletar(f->children, local, saida);
  }
}

// xmlGetProp returns an allocated copy, freed here. A missing attribute and an empty one both give
// an empty string.
std::string Prop(const xmlNode* no, const char* nome) {
  xmlChar* v = xmlGetProp(no, reinterpret_cast<const xmlChar*>(nome));
  if (v == nullptr) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

}  // namespace

std::filesystem::path PastaContrato() {
  const char* dir = std::getenv("ORVO_SOURCE_DIR");
  return std::filesystem::path(dir != nullptr ? dir : ".") / "tests" / "fixtures" / "esocial-schemas" / "comunicacao";
}

// Text that does not parse is reported through the same string as schema errors, so the caller has
// one result to test.
std::string ErrosDeEsquema(std::string_view documento, const std::string& xsd) {
  try {
    XmlLido lido(documento);
    return XmlLido::ErrosDeEsquema(lido.Raiz(), xsd);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The description is read outside the try: one that cannot be parsed throws to the caller, whereas
// a malformed envelope is returned as text.
std::string ErrosDoPedido(std::string_view envelope, const std::string& wsdl, const std::string& xsd) {
  // What the service description fixes: the operation element of its input
  // message, its namespace (the types' target namespace) and its child.
  std::string ns, operacao, filho;
  {
    std::ifstream arquivo(PastaContrato() / wsdl, std::ios::binary);
    const std::string texto((std::istreambuf_iterator<char>(arquivo)), std::istreambuf_iterator<char>());
    XmlLido descricao(texto);
    XmlLido::No schema = nullptr;
    for (XmlLido::No s : descricao.Todos("schema")) {
      if (XmlLido::Namespace(s) == kXsd) schema = s;
    }
    XmlLido::No parte = descricao.Primeiro("part");
    if (schema == nullptr || parte == nullptr || XmlLido::Namespace(parte) != kWsdl) return wsdl + " sem tipos";
    ns = XmlLido::Atributo(schema, "targetNamespace");
    operacao = XmlLido::Atributo(parte, "element");
    // Drops the prefix: in "tns:Op" the colon is at 3 and the name starts at 4. Without a colon,
    // npos + 1 wraps to 0 and the whole name is kept.
    operacao = operacao.substr(operacao.find(':') + 1);
    for (XmlLido::No e : FilhosElemento(schema)) {
      // The search starts below e, so it finds the first element declared inside the operation,
      // not the operation's own declaration. If there is none, filho stays empty and the check
      // below reports it.
      if (XmlLido::Atributo(e, "name") == operacao) filho = XmlLido::Atributo(descricao.Primeiro("element", e), "name");
    }
    if (ns.empty() || operacao.empty() || filho.empty()) return wsdl + ": operação não encontrada";
  }
  try {
    XmlLido pedido(envelope);
    const xmlNode* raiz = pedido.Raiz();
    if (!Nome(raiz, kSoap11, "Envelope")) return "a raiz não é o Envelope do SOAP 1.1";
    const xmlNode* corpo = nullptr;
    for (const xmlNode* f : FilhosElemento(raiz)) {
      // Header is accepted only before Body. Header then Body passes; a Header or a second Body
      // after the first Body falls into the refusal, as does any other element.
      if (Nome(f, kSoap11, "Body") && corpo == nullptr) {
        corpo = f;
      } else if (!Nome(f, kSoap11, "Header") || corpo != nullptr) {
        return "o Envelope tem o elemento " + std::string(reinterpret_cast<const char*>(f->name)) + " fora do lugar";
      }
    }
    if (corpo == nullptr) return "o Envelope não tem Body";
    const auto no_corpo = FilhosElemento(corpo);
    // The size is tested first, which is what allows the index after it.
    if (no_corpo.size() != 1 || !Nome(no_corpo[0], ns, operacao)) {
      return "o Body não tem só {" + ns + "}" + operacao + " (tem " +
             (no_corpo.empty()
                  ? "nada"
                  : "{" + XmlLido::Namespace(no_corpo[0]) + "}" + reinterpret_cast<const char*>(no_corpo[0]->name)) +
             ")";
    }
    const auto na_operacao = FilhosElemento(no_corpo[0]);
    if (na_operacao.size() != 1 || !Nome(na_operacao[0], ns, filho)) {
      return operacao + " não tem só {" + ns + "}" + filho + " (tem " +
             (na_operacao.empty() ? "nada"
                                  : "{" + XmlLido::Namespace(na_operacao[0]) + "}" +
                                        reinterpret_cast<const char*>(na_operacao[0]->name)) +
             ")";
    }
    const auto documentos = FilhosElemento(na_operacao[0]);
    if (documentos.size() != 1) return filho + " tem " + std::to_string(documentos.size()) + " documentos";
    // The document is validated inside the envelope's tree, so namespaces declared on outer
    // elements remain in scope.
    return XmlLido::ErrosDeEsquema(documentos[0], xsd);
  } catch (const std::exception& e) {
    return e.what();
  }
}

XmlLido::XmlLido(std::string_view texto) {
  std::string erros;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) throw std::runtime_error("xmlNewParserCtxt");
  // The handler points at the local erros, so it must be removed before this constructor ends, by
  // return or by exception.
  xmlSetStructuredErrorFunc(&erros, JuntarErroCallback);
  doc_ = xmlCtxtReadMemory(ctxt, texto.data(), static_cast<int>(texto.size()), nullptr, nullptr, kOpcoes);
  // The flags are read before the context is freed. nsWellFormed is needed as well, since an
  // undeclared prefix can leave a tree behind that would otherwise pass.
  const bool bem_formado = ctxt->wellFormed != 0 && ctxt->nsWellFormed != 0;
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  xmlFreeParserCtxt(ctxt);
  if (doc_ == nullptr || !bem_formado) {
    // The destructor does not run for an object whose constructor throws, so the tree has to be
    // freed here.
    if (doc_ != nullptr) xmlFreeDoc(doc_);
    doc_ = nullptr;
    throw std::runtime_error("XML mal formado: " + erros);
  }
}

XmlLido::~XmlLido() {
  if (doc_ != nullptr) xmlFreeDoc(doc_);
}

XmlLido::No XmlLido::Raiz() const { return xmlDocGetRootElement(doc_); }

// Without dentro the search covers the whole document, root included. With it, only its
// descendants are searched: starting at dentro itself would take in its following siblings too.
std::vector<XmlLido::No> XmlLido::Todos(std::string_view local, No dentro) const {
  std::vector<No> saida;
  if (dentro == nullptr) {
    Coletar(Raiz(), local, saida);
  } else {
    Coletar(dentro->children, local, saida);
  }
  return saida;
}

XmlLido::No XmlLido::Primeiro(std::string_view local, No dentro) const {
  const auto todos = Todos(local, dentro);
  return todos.empty() ? nullptr : todos.front();
}

// The content is the text of the node and all its descendants joined together. A null node gives
// an empty string, so the result of Primeiro can be passed straight in.
std::string XmlLido::Texto(No no) {
  if (no == nullptr) return {};
  xmlChar* c = xmlNodeGetContent(no);
  if (c == nullptr) return {};
  std::string s(reinterpret_cast<const char*>(c));
  xmlFree(c);
  return s;
}

// A missing field and an empty one give the same answer. A null no searches the whole document.
std::string XmlLido::Campo(No no, std::string_view local) const { return Texto(Primeiro(local, no)); }

std::string XmlLido::Atributo(No no, const char* nome) { return no == nullptr ? std::string() : Prop(no, nome); }

std::string XmlLido::Namespace(No no) {
  return no != nullptr && no->ns != nullptr ? reinterpret_cast<const char*>(no->ns->href) : "";
}

std::string XmlLido::ErrosDeEsquema(No no, const std::string& xsd) {
  if (no == nullptr) return "nenhum elemento";
  // The schema is compiled again at each call and freed at its end. If it cannot be read, Validar
  // returns the reason as text.
  Esquema esquema(xsd);
  // The validator takes a mutable node; it does not change it.
  return esquema.Validar(no->doc, const_cast<xmlNode*>(no));
}

}  // namespace orvo::testing
