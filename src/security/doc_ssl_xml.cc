// DocSSL's XML side: the choice of signer, signing with the UTF-8
// declaration kept, and schema validation with its file checks.
#include <memory>

#include "security/doc_ssl.h"
#include "security/xml_sign_class.h"
#include "security/xml_sign_libxml2.h"
#include "util/engine_exception.h"
#include "xml/schema_cache.h"
#include "xml/xml_sign_texto.h"

namespace orvo {

void DocSSL::SetSSLXmlSignLib(SSLXmlSignLib lib) {
  // The null test lets a first call with the default xsNone through; comparing values alone would
  // return with no signer built, and SSLXmlSignClass would dereference null.
  if (lib == ssl_xml_sign_lib_ && ssl_xml_sign_class_ != nullptr) return;
  switch (lib) {
    // make_unique's default deleter does not convert to DocSSLXmlSignDeleter, so ownership passes
    // through a raw pointer. The old signer is destroyed only once the new one is built.
    case SSLXmlSignLib::xsNone: ssl_xml_sign_class_.reset(std::make_unique<DocSSLXmlSignClass>(*this).release()); break;
    case SSLXmlSignLib::xsLibXml2:
      ssl_xml_sign_class_.reset(std::make_unique<DocSSLXmlSignLibXml2>(*this).release());
      break;
    default: throw EngineException(std::string("\"") + SSLXmlSignLibName(lib) + "\" não suportado em: DocSSL");
  }
  // Recorded last, so a refused value or a throwing constructor leaves the previous signer and its
  // value paired.
  ssl_xml_sign_lib_ = lib;
}

DocSSLXmlSignClass& DocSSL::SSLXmlSignClass() {
  if (ssl_xml_sign_class_ == nullptr) SetSSLXmlSignLib(ssl_xml_sign_lib_);
  return *ssl_xml_sign_class_;
}

std::string DocSSL::Assinar(const std::string& conteudo_xml, const std::string& doc_element,
                            const std::string& inf_element, const std::string& signature_node,
                            const std::string& selection_namespaces, const std::string& id_signature,
                            const std::string& id_attr, const std::string& id_signature_value) {
  // Taken from the input before the handler or signer runs, since either may return text without
  // it; stays empty when the input does not declare UTF-8.
  const std::string declaracao = DeclaraUTF8(conteudo_xml) ? DeclaracaoXML(conteudo_xml) : std::string();

  std::string resultado;
  bool alterado_pelo_evento = false;
  if (antes_de_assinar_) {
    std::string copia = conteudo_xml;
    antes_de_assinar_(copia, doc_element, inf_element, signature_node, selection_namespaces, id_signature);
    // Content decides, not the call itself: a handler that only inspects the copy still gets the
    // document signed.
    if (copia != conteudo_xml) {
      resultado = std::move(copia);
      alterado_pelo_evento = true;
    }
  }
  if (!alterado_pelo_evento) {
    resultado = SSLXmlSignClass().Assinar(conteudo_xml, doc_element, inf_element, signature_node, selection_namespaces,
                                          id_signature, id_attr, id_signature_value);
  }
  // Covers the handler's result too; a result that already has a declaration is left alone, so
  // there are never two.
  if (!declaracao.empty() && DeclaracaoXML(resultado).empty()) resultado = declaracao + resultado;
  return resultado;
}

bool DocSSL::Validar(const std::string& conteudo_xml, const std::string& arq_schema, std::string& msg_erro) {
  // Cleared ahead of the checks, so an exception leaves no text from an earlier call.
  msg_erro.clear();
  if (arq_schema.empty()) throw EngineException("Arquivo de Schema não especificado");
  if (!SchemaCache::Instance().FileExists(arq_schema)) {
    throw EngineException("Arquivo \r\n" + arq_schema + "\r\nNão encontrado");
  }
  return SSLXmlSignClass().Validar(conteudo_xml, arq_schema, msg_erro);
}

}  // namespace orvo
