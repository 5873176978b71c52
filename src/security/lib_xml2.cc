#include "security/lib_xml2.h"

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

#include "util/engine_exception.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

constexpr int kOpcoesParse = XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET;

std::mutex g_inicializacao;  // guards the one-time initialisation below
std::atomic<bool> g_inicializada{false};

// Per thread: the schema scope in force, and the external resource refused
// since the last ParseXmlMemory began.
thread_local SchemaFileScope* t_escopo = nullptr;
thread_local std::optional<std::string> t_recusada;

void IgnorarErro(void*, xmlErrorPtr) {}
void IgnorarErroGenerico(void*, const char*, ...) {}

// CaminhoLocal maps a system identifier to a local path: a plain path or a
// file: URI. Any other scheme gives nothing.
std::optional<fs::path> CaminhoLocal(std::string_view url) {
  constexpr std::string_view kFile = "file://";
  if (url.starts_with(kFile)) {
    url.remove_prefix(kFile.size());
    if (url.starts_with("localhost/")) url.remove_prefix(9);
    if (!url.starts_with("/")) return std::nullopt;
  } else {
    const size_t dois_pontos = url.find(':');
    if (dois_pontos != std::string_view::npos && dois_pontos < url.find('/')) return std::nullopt;
  }
  fs::path caminho{std::string(url)};
  std::error_code ec;
  if (!fs::exists(caminho, ec) && url.find('%') != std::string_view::npos) {
    XmlCharPtr limpo(reinterpret_cast<xmlChar*>(xmlURIUnescapeString(std::string(url).c_str(), 0, nullptr)));
    if (limpo) caminho = fs::path(reinterpret_cast<const char*>(limpo.get()));
  }
  return caminho;
}

xmlParserInputPtr CarregarEntidadeExterna(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  try {
    if (url != nullptr && t_escopo != nullptr) {
      const std::optional<fs::path> caminho = CaminhoLocal(url);
      if (caminho && t_escopo->Admit(*caminho)) return xmlNewInputFromFile(ctxt, caminho->c_str());
    }
    t_recusada = url != nullptr ? url : (id != nullptr ? id : "");
  } catch (...) {
    t_recusada = std::string();
  }
  return nullptr;
}

}  // namespace

void LiberarXmlChar(xmlChar* p) { xmlFree(p); }
void LiberarListaNs(xmlNs** p) { xmlFree(p); }

bool InicializarLibXml2() {
  if (g_inicializada.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(g_inicializacao);
  if (g_inicializada.load(std::memory_order_relaxed)) return true;
  const int versao = std::atoi(xmlParserVersion);
  if (versao < LIBXML_VERSION || versao / 10000 != LIBXML_VERSION / 10000) return false;
  xmlInitParser();
  xmlSetExternalEntityLoader(&CarregarEntidadeExterna);
  // Errors are read from the last-error record; nothing goes to stderr.
  xmlThrDefSetStructuredErrorFunc(nullptr, &IgnorarErro);
  xmlThrDefSetGenericErrorFunc(nullptr, &IgnorarErroGenerico);
  xmlSetStructuredErrorFunc(nullptr, &IgnorarErro);
  xmlSetGenericErrorFunc(nullptr, &IgnorarErroGenerico);
  g_inicializada.store(true, std::memory_order_release);
  return true;
}

void GarantirLibXml2() {
  if (!InicializarLibXml2()) throw EngineException(kErroInicializarLibXml2);
  // libxml2 keeps its error handlers per thread; a thread that touched libxml2
  // before the initialisation keeps the default (printing) ones otherwise.
  xmlSetStructuredErrorFunc(nullptr, &IgnorarErro);
  xmlSetGenericErrorFunc(nullptr, &IgnorarErroGenerico);
}

std::string MensagemErroLibXml2(std::string_view prefixo) {
  std::string texto(prefixo);
  const xmlError* erro = xmlGetLastError();
  if (erro == nullptr) return texto;
  texto += " --> ";
  texto += std::to_string(erro->code);
  texto += " - ";
  if (erro->message != nullptr) texto += erro->message;
  return texto;
}

XmlDocPtr ParseXmlMemory(std::string_view bytes, std::string_view prefixo, std::string* erro) {
  // One parser context per thread, reset by each read: its buffers and name
  // dictionary are reused from one document to the next.
  if (!InicializarLibXml2()) {  // the external-resource policy must be in place
    *erro = kErroInicializarLibXml2;
    return nullptr;
  }
  thread_local std::unique_ptr<xmlParserCtxt, Deleter<xmlFreeParserCtxt>> contexto(xmlNewParserCtxt());
  xmlResetLastError();
  t_recusada.reset();
  XmlDocPtr doc;
  if (contexto != nullptr && bytes.size() <= static_cast<size_t>(INT_MAX)) {
    doc.reset(xmlCtxtReadMemory(contexto.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                kOpcoesParse));
  }
  if (t_recusada) {
    // libxml2 silently drops an entity it could not load; here it is an error.
    doc.reset();
    *erro = std::string(prefixo) + " --> " + std::to_string(XML_IO_LOAD_ERROR) +
            " - failed to load external entity \"" + *t_recusada + "\"\n";
    t_recusada.reset();
    return nullptr;
  }
  if (doc == nullptr || xmlDocGetRootElement(doc.get()) == nullptr) {
    *erro = MensagemErroLibXml2(prefixo);
    return nullptr;
  }
  return doc;
}

SchemaFileScope::SchemaFileScope(const fs::path& schema) : previous_(t_escopo) {
  std::error_code ec;
  folder_ = fs::absolute(schema, ec).lexically_normal().parent_path();
  t_escopo = this;
}

SchemaFileScope::~SchemaFileScope() { t_escopo = previous_; }

bool SchemaFileScope::Admit(const fs::path& path) {
  std::error_code ec;
  const fs::path absoluto = fs::absolute(path, ec).lexically_normal();
  if (ec || folder_.empty()) return false;
  const fs::path relativo = absoluto.lexically_relative(folder_);
  if (relativo.empty() || *relativo.begin() == "..") return false;
  files_.push_back(absoluto);
  return true;
}

}  // namespace orvo
