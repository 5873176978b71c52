#include "security/xml_sign_libxml2.h"

#include <libxml/xmlsave.h>

#include <cstring>
#include <string_view>

#include "security/doc_ssl.h"
#include "util/engine_exception.h"
#include "util/text_util.h"
#include "xml/lib_xml2.h"
#include "xml/schema_cache.h"
#include "xml/xml_sign_texto.h"

namespace orvo {
namespace {

constexpr const char* kXmlDsigNs = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr const char* kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr const char* kErroParse = "Erro: Falha ao interpretar o XML \"xmlParseDoc\"";
constexpr const char* kErroC14N = "Erro ao aplicar transformação C14N";
constexpr const char* kSemMemoria = "Memória insuficiente para assinar o XML";

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Alocado returns what a libxml2 constructor returned, or raises the
// out-of-memory error for the null it returns when it cannot allocate.
template <class T>
T* Alocado(T* criado) {
  if (criado == nullptr) throw EngineException(kSemMemoria);
  return criado;
}

struct Algoritmos {
  const char* assinatura;
  const char* digest;
};

Algoritmos AlgoritmosDe(SSLDgst dgst, const std::string& classe) {
  switch (dgst) {
    case SSLDgst::dgstSHA256:
      return {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", "http://www.w3.org/2001/04/xmlenc#sha256"};
    case SSLDgst::dgstSHA512:
      return {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", "http://www.w3.org/2001/04/xmlenc#sha512"};
    case SSLDgst::dgstSHA:
    case SSLDgst::dgstSHA1:
      return {"http://www.w3.org/2000/09/xmldsig#rsa-sha1", "http://www.w3.org/2000/09/xmldsig#sha1"};
    default:
      // The signature would name SHA-1 over another digest.
      throw EngineException(std::string("Digest ") + SSLDgstName(dgst) + " não suportado em " + classe);
  }
}

bool NomeIgual(const xmlNode* no, std::string_view nome) { return no->name != nullptr && nome == C(no->name); }

bool NamespaceIgual(const xmlNode* no, const char* ns) {
  return no->ns != nullptr && no->ns->href != nullptr && std::strcmp(C(no->ns->href), ns) == 0;
}

// LocalizarElemento returns inicio when it matches, else the first matching
// element below it in document order (depth first); nome is trimmed of
// characters below 33 and an empty nome gives inicio. With ns, the namespace
// URI must match too.
xmlNode* LocalizarElemento(xmlNode* inicio, std::string_view nome, const char* ns = nullptr) {
  nome = TrimBlanks(nome);
  if (inicio == nullptr || nome.empty()) return inicio;
  auto casa = [&](const xmlNode* no) {
    return no->type == XML_ELEMENT_NODE && NomeIgual(no, nome) && (ns == nullptr || NamespaceIgual(no, ns));
  };
  if (casa(inicio)) return inicio;
  for (xmlNode* filho = inicio->children; filho != nullptr; filho = filho->next) {
    if (filho->type != XML_ELEMENT_NODE) continue;
    if (xmlNode* achado = LocalizarElemento(filho, nome, ns)) return achado;
  }
  return nullptr;
}

// LocalizarAssinatura finds a signature left by an earlier signing: among the
// siblings after the element inf_element (walking its parent's children
// backwards), else at the end of the root or after it.
xmlNode* LocalizarAssinatura(xmlDoc* doc, std::string_view inf_element, const std::string& nome,
                             const std::string& ns) {
  auto casa = [&](const xmlNode* no) { return NomeIgual(no, nome) && NamespaceIgual(no, ns.c_str()); };
  xmlNode* raiz = xmlDocGetRootElement(doc);
  if (raiz == nullptr) return nullptr;
  xmlNode* r = nullptr;
  xmlNode* p = nullptr;
  if (!NomeLocal(inf_element).empty()) {
    r = LocalizarElemento(raiz, NomeLocal(inf_element));
    if (r != nullptr && r->parent != nullptr && r->parent->name != nullptr && r->parent->name[0] != '\0') {
      p = r->parent;
    }
  }
  if (p != nullptr) {
    for (xmlNode* no = p->last; no != nullptr && no != r; no = no->prev) {
      if (casa(no)) return no;
    }
  }
  if (r != nullptr) {
    for (xmlNode* no = r->next; no != nullptr; no = no->next) {
      if (casa(no)) return no;
    }
  }
  if (raiz->last != nullptr && casa(raiz->last)) return raiz->last;
  for (xmlNode* no = raiz->next; no != nullptr; no = no->next) {
    if (casa(no)) return no;
  }
  return nullptr;
}

// NoDaSubarvore is the node-set of one element's subtree for xmlC14NExecute.
// Namespace and attribute nodes belong to the element libxml2 passes as
// parent; a namespace node is laid out like a node up to its type field.
int NoDaSubarvore(void* raiz, xmlNodePtr no, xmlNodePtr pai) {
  const xmlNode* atual = (no->type == XML_NAMESPACE_DECL || no->type == XML_ATTRIBUTE_NODE) ? pai : no;
  for (; atual != nullptr; atual = atual->parent) {
    if (atual == raiz) return 1;
  }
  return 0;
}

// CanonicalizarElemento returns the inclusive Canonical XML 1.0 (without
// comments) of the whole document when elemento is null or the root, else of
// elemento in place: every namespace in scope and the inherited xml:
// attributes appear on it, as a verifier computes them.
std::string CanonicalizarElemento(xmlDoc* doc, xmlNode* elemento) {
  if (elemento == nullptr || elemento == xmlDocGetRootElement(doc)) {
    xmlChar* saida = nullptr;
    const int tamanho = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &saida);
    XmlCharPtr dono(saida);
    if (tamanho < 0 || saida == nullptr) throw EngineException(kErroC14N);
    return std::string(C(saida), static_cast<size_t>(tamanho));
  }
  std::unique_ptr<xmlOutputBuffer, Deleter<xmlOutputBufferClose>> buffer(xmlAllocOutputBuffer(nullptr));
  if (buffer == nullptr) throw EngineException("Erro ao selecionar os elementos do XML.");
  const int resultado = xmlC14NExecute(doc, &NoDaSubarvore, elemento, XML_C14N_1_0, nullptr, 0, buffer.get());
  const xmlChar* conteudo = xmlOutputBufferGetContent(buffer.get());
  const size_t tamanho = xmlOutputBufferGetSize(buffer.get());
  if (resultado < 0 || conteudo == nullptr || tamanho == 0) throw EngineException(kErroC14N);
  return std::string(C(conteudo), tamanho);
}

// ModeloAssinatura holds the signature while it is filled, in a tree of its
// own under a wrapper element that carries what the Signature element will
// inherit where it goes (the namespaces in scope there and the xml:
// attributes of its ancestors). SignedInfo is canonicalised in this small
// tree, which gives the text a verifier computes in the signed document, and
// the finished Signature element is then moved there.
struct ModeloAssinatura {
  XmlDocPtr doc;
  xmlNode* assinatura = nullptr;
  // The elements filled after the build, inside assinatura.
  xmlNode* signed_info = nullptr;
  xmlNode* digest_value = nullptr;
  xmlNode* signature_value = nullptr;
  xmlNode* certificado = nullptr;
};

xmlNode* NovoFilho(xmlNode* pai, const char* nome, const char* algoritmo = nullptr) {
  xmlNode* no = xmlNewChild(pai, pai->ns, X(nome), nullptr);
  if (no == nullptr) throw EngineException("Erro ao montar a assinatura");
  if (algoritmo != nullptr) Alocado(xmlNewProp(no, X("Algorithm"), X(algoritmo)));
  return no;
}

// ValorDeAtributo reads texto as written inside an attribute of the source
// document (the identifier LocalizarURI took from there): references are
// replaced by what they stand for.
std::string ValorDeAtributo(xmlDoc* doc, const std::string& texto) {
  if (texto.find('&') == std::string::npos) return texto;
  std::unique_ptr<xmlNode, Deleter<xmlFreeNodeList>> lista(xmlStringGetNodeList(doc, X(texto.c_str())));
  XmlCharPtr valor(xmlNodeListGetString(doc, lista.get(), 1));
  return valor != nullptr ? C(valor.get()) : "";
}

// CopiarAtributos adds to no the attributes written in texto (as they would
// stand inside a start tag, e.g. ` Id="A1"`).
void CopiarAtributos(xmlNode* no, const std::string& texto) {
  if (texto.empty()) return;
  std::string erro;
  XmlDocPtr temporario = ParseXmlMemory("<a" + texto + "/>", kErroParse, &erro);
  if (temporario == nullptr) throw EngineException(erro);
  xmlAttr* atributos = xmlDocGetRootElement(temporario.get())->properties;
  if (atributos != nullptr) Alocado(xmlCopyPropList(no, atributos));
}

// MontarAssinatura builds the Signature element to fill for a placement
// below alvo (in doc): the algorithms, the reference "#uri" (empty for the
// whole document) and empty DigestValue, SignatureValue and X509Certificate.
ModeloAssinatura MontarAssinatura(xmlDoc* doc, xmlNode* alvo, const std::string& uri, const std::string& id_signature,
                                  const std::string& id_signature_value, const Algoritmos& algoritmos) {
  ModeloAssinatura modelo{XmlDocPtr(xmlNewDoc(X("1.0")))};
  if (modelo.doc == nullptr) throw EngineException("Erro ao montar a assinatura");
  xmlNode* envoltorio = xmlNewDocNode(modelo.doc.get(), nullptr, X("a"), nullptr);
  if (envoltorio == nullptr) throw EngineException("Erro ao montar a assinatura");
  xmlDocSetRootElement(modelo.doc.get(), envoltorio);

  xmlNode* assinatura = NovoFilho(envoltorio, "Signature");
  xmlSetNs(assinatura, Alocado(xmlNewNs(assinatura, X(kXmlDsigNs), nullptr)));
  CopiarAtributos(assinatura, id_signature);
  xmlNode* signed_info = NovoFilho(assinatura, "SignedInfo");
  NovoFilho(signed_info, "CanonicalizationMethod", kC14N);
  NovoFilho(signed_info, "SignatureMethod", algoritmos.assinatura);
  xmlNode* referencia = NovoFilho(signed_info, "Reference");
  Alocado(xmlNewProp(referencia, X("URI"), X(uri.empty() ? "" : ("#" + ValorDeAtributo(doc, uri)).c_str())));
  xmlNode* transforms = NovoFilho(referencia, "Transforms");
  NovoFilho(transforms, "Transform", kEnveloped);
  NovoFilho(transforms, "Transform", kC14N);
  NovoFilho(referencia, "DigestMethod", algoritmos.digest);
  modelo.digest_value = NovoFilho(referencia, "DigestValue");
  modelo.signature_value = NovoFilho(assinatura, "SignatureValue");
  CopiarAtributos(modelo.signature_value, id_signature_value);
  modelo.certificado = NovoFilho(NovoFilho(NovoFilho(assinatura, "KeyInfo"), "X509Data"), "X509Certificate");
  modelo.assinatura = assinatura;
  modelo.signed_info = signed_info;

  XmlNsListPtr escopo(xmlGetNsList(doc, alvo));
  for (xmlNs** ns = escopo.get(); ns != nullptr && *ns != nullptr; ++ns) {
    // The Signature element declares its own default namespace, and the xml
    // prefix is bound in every document (libxml2 declares it nowhere).
    if ((*ns)->prefix == nullptr) continue;
    if (xmlStrEqual((*ns)->prefix, X("xml")) && xmlStrEqual((*ns)->href, XML_XML_NAMESPACE)) continue;
    Alocado(xmlNewNs(envoltorio, (*ns)->href, (*ns)->prefix));
  }
  xmlNs* xml_ns = Alocado(xmlSearchNs(modelo.doc.get(), envoltorio, X("xml")));
  for (const xmlNode* no = alvo; no != nullptr && no->type == XML_ELEMENT_NODE; no = no->parent) {
    for (const xmlAttr* atributo = no->properties; atributo != nullptr; atributo = atributo->next) {
      if (atributo->ns == nullptr || atributo->ns->prefix == nullptr || !xmlStrEqual(atributo->ns->prefix, X("xml")) ||
          xmlHasNsProp(envoltorio, atributo->name, XML_XML_NAMESPACE) != nullptr) {
        continue;  // the nearest ancestor's value is the one inherited
      }
      XmlCharPtr valor(xmlNodeListGetString(no->doc, atributo->children, 1));
      Alocado(xmlSetNsProp(envoltorio, xml_ns, atributo->name, valor != nullptr ? valor.get() : X("")));
    }
  }
  return modelo;
}

// InserirAssinatura moves the finished Signature element into doc as the
// last child of alvo.
void InserirAssinatura(xmlNode* alvo, ModeloAssinatura& modelo) {
  xmlUnlinkNode(modelo.assinatura);
  if (xmlAddChild(alvo, modelo.assinatura) == nullptr) {
    xmlFreeNode(modelo.assinatura);
    throw EngineException("Nenhum elemento encontrado");
  }
  modelo.assinatura = nullptr;
}

// PreencherTexto makes texto (base64 or a digest: no markup) the only content
// of an empty element.
void PreencherTexto(xmlNode* no, const std::string& texto) {
  xmlNodeAddContentLen(no, X(texto.c_str()), static_cast<int>(texto.size()));
  // libxml2 tells of a failed allocation only by adding nothing.
  if (!texto.empty() && no->children == nullptr) throw EngineException(kSemMemoria);
}

// EscaparQuebrasEmTexto replaces each line feed in element text (there only
// from a character reference, since raw ones were removed before parsing) by
// a character reference node, so the serialised text needs no raw line break
// and still means the same. Attribute values are escaped by the serialiser.
// It answers whether it replaced any.
bool EscaparQuebrasEmTexto(xmlDoc* doc, xmlNode* no) {
  bool escapou = false;
  for (xmlNode* filho = no->children; filho != nullptr;) {
    xmlNode* proximo = filho->next;
    if (filho->type == XML_ELEMENT_NODE) {
      escapou = EscaparQuebrasEmTexto(doc, filho) || escapou;
    } else if (filho->type == XML_TEXT_NODE && filho->content != nullptr &&
               std::strchr(C(filho->content), '\n') != nullptr) {
      // The node keeps the text before the first line feed; each line feed
      // and the text after it follow as new siblings. A text node is only
      // ever added after a reference node, so libxml2 merges nothing.
      escapou = true;
      const std::string texto = C(filho->content);
      size_t quebra = texto.find('\n');
      xmlNodeSetContentLen(filho, X(texto.c_str()), static_cast<int>(quebra));
      if (filho->content == nullptr) throw EngineException(kSemMemoria);
      xmlNode* cursor = filho;
      while (quebra != std::string::npos) {
        cursor = xmlAddNextSibling(cursor, Alocado(xmlNewCharRef(doc, X("&#10;"))));
        const size_t inicio = quebra + 1;
        quebra = texto.find('\n', inicio);
        const size_t fim = quebra == std::string::npos ? texto.size() : quebra;
        if (fim > inicio) {
          cursor = xmlAddNextSibling(
              cursor, Alocado(xmlNewDocTextLen(doc, X(texto.c_str() + inicio), static_cast<int>(fim - inicio))));
        }
      }
    }
    filho = proximo;
  }
  return escapou;
}

// Serializar writes the whole document without formatting, with empty
// elements as a start tag and an end tag.
std::string Serializar(xmlDoc* doc) {
  XmlBufferPtr buffer(xmlBufferCreate());
  if (buffer == nullptr) throw EngineException("Erro ao serializar o XML assinado");
  xmlSaveCtxtPtr contexto = xmlSaveToBuffer(buffer.get(), nullptr, XML_SAVE_NO_EMPTY);
  if (contexto == nullptr) throw EngineException("Erro ao serializar o XML assinado");
  const long escrito = xmlSaveDoc(contexto, doc);
  xmlSaveClose(contexto);
  if (escrito < 0) throw EngineException("Erro ao serializar o XML assinado");
  return std::string(C(xmlBufferContent(buffer.get())), static_cast<size_t>(xmlBufferLength(buffer.get())));
}

}  // namespace

void DocSSLXmlSignLibXml2::AjustarParametrosAssinatura(std::string& signature_node,
                                                       std::string& selection_namespaces) const {
  signature_node = "Signature";
  selection_namespaces = kXmlDsigNs;
}

std::string DocSSLXmlSignLibXml2::Assinar(const std::string& conteudo_xml, const std::string& doc_element,
                                          const std::string& inf_element, const std::string& signature_node,
                                          const std::string& selection_namespaces, const std::string& id_signature,
                                          const std::string& id_attr, const std::string& id_signature_value) {
  EnsureLibXml2();
  std::string nome_assinatura = signature_node;
  std::string ns_assinatura = selection_namespaces;
  AjustarParametrosAssinatura(nome_assinatura, ns_assinatura);

  // Line breaks would be dropped from the output after signing; drop them
  // before, so the signature covers the text that is returned.
  std::string texto = RemoverQuebrasDeLinha(conteudo_xml);
  const bool declara_utf8 = DeclaraUTF8(texto);
  if (!declara_utf8) texto = std::string(kDeclaracaoUTF8) + RemoverDeclaracaoXML(texto);

  const std::string uri = LocalizarURI(texto, doc_element, id_attr.empty() ? "Id" : id_attr);
  std::string erro;
  XmlDocPtr doc = ParseXmlMemory(texto, kErroParse, &erro);
  if (doc == nullptr) throw EngineException(erro);

  if (xmlNode* anterior = LocalizarAssinatura(doc.get(), inf_element, nome_assinatura, ns_assinatura)) {
    xmlUnlinkNode(anterior);
    xmlFreeNode(anterior);
  }

  std::string canonico;
  if (!uri.empty() && !NomeLocal(inf_element).empty()) {
    xmlNode* raiz = xmlDocGetRootElement(doc.get());
    if (raiz == nullptr) throw EngineException("Erro: Falha ao localizar o nó Raiz");
    xmlNode* elemento = LocalizarElemento(raiz, NomeLocal(inf_element));
    if (elemento == nullptr) throw EngineException("Erro: Falha ao localizar o nó de Assinatura");
    canonico = CanonicalizarElemento(doc.get(), elemento);
  } else {
    canonico = CanonicalizarElemento(doc.get(), nullptr);
  }

  const SSLDgst dgst = doc_ssl_.GetSSLDgst();
  xmlNode* alvo = xmlDocGetRootElement(doc.get());
  if (!NomeLocal(doc_element).empty()) alvo = LocalizarElemento(alvo, NomeLocal(doc_element));
  if (alvo == nullptr) throw EngineException("Nenhum elemento encontrado");
  ModeloAssinatura modelo =
      MontarAssinatura(doc.get(), alvo, uri, id_signature, id_signature_value, AlgoritmosDe(dgst, ClassName()));

  PreencherTexto(modelo.digest_value, doc_ssl_.CalcHash(canonico, dgst, SSLHashOutput::outBase64, false));
  const std::string signed_info_canonico = CanonicalizarElemento(modelo.doc.get(), modelo.signed_info);
  PreencherTexto(modelo.signature_value, doc_ssl_.CalcHash(signed_info_canonico, dgst, SSLHashOutput::outBase64, true));
  PreencherTexto(modelo.certificado, doc_ssl_.DadosCertificado().DERBase64());
  InserirAssinatura(alvo, modelo);

  const bool com_referencias = EscaparQuebrasEmTexto(doc.get(), reinterpret_cast<xmlNode*>(doc.get()));
  std::string resultado = Serializar(doc.get());
  if (!declara_utf8) resultado = RemoverDeclaracaoXML(resultado);
  resultado = RemoverQuebrasDeLinha(resultado);
  // The schema validator refuses character reference nodes, which a parse of
  // the text would not have; such a tree is not kept.
  ultimo_assinado_.reset();
  if (!com_referencias) ultimo_assinado_.emplace(UltimoAssinado{resultado, std::move(doc)});
  return resultado;
}

bool DocSSLXmlSignLibXml2::Validar(const std::string& conteudo_xml, const std::string& arq_schema,
                                   std::string& msg_erro) {
  EnsureLibXml2();
  msg_erro.clear();
  XmlDocPtr doc;
  if (ultimo_assinado_ && ultimo_assinado_->texto == conteudo_xml) doc = std::move(ultimo_assinado_->doc);
  ultimo_assinado_.reset();
  if (doc == nullptr) doc = ParseXmlMemory(conteudo_xml, kErroParse, &msg_erro);
  if (doc == nullptr) return false;
  SchemaCache::Result schema = SchemaCache::Instance().Get(arq_schema);
  if (schema.schema == nullptr) {
    msg_erro = schema.error;
    return false;
  }
  if (validacao_.schema != schema.schema || validacao_.contexto == nullptr) {
    validacao_.contexto.reset();
    validacao_.schema = schema.schema;
    validacao_.contexto.reset(xmlSchemaNewValidCtxt(schema.schema.get()));
  }
  if (validacao_.contexto == nullptr) {
    msg_erro = LibXml2ErrorText("Erro: Não foi possivel criar um contexto para o Schema");
    return false;
  }
  xmlResetLastError();
  if (xmlSchemaValidateDoc(validacao_.contexto.get(), doc.get()) == 0) return true;
  msg_erro =
      xmlGetLastError() != nullptr ? LibXml2ErrorText("") : "Erro indefinido, ao validar o Documento com o Schema";
  return false;
}

}  // namespace orvo
