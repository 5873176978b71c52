// The family of XML signers behind DocSSL: the base class, which signs and
// validates nothing, and the choice of implementation (SSLXmlSignLib).
//
// A signer belongs to one DocSSL and keeps a reference to it (the DocSSL
// outlives it); it runs on the thread of the command that uses that DocSSL.
#pragma once

#include <string>

#include "security/doc_ssl.h"

namespace orvo {

using SSLXmlSignLib = DocSSL::SSLXmlSignLib;

// Name of the value as messages show it ("xsLibXml2").
const char* SSLXmlSignLibName(SSLXmlSignLib lib);

class DocSSLXmlSignClass {
 public:
  explicit DocSSLXmlSignClass(DocSSL& doc_ssl) : doc_ssl_(doc_ssl) {}
  virtual ~DocSSLXmlSignClass() = default;
  DocSSLXmlSignClass(const DocSSLXmlSignClass&) = delete;
  DocSSLXmlSignClass& operator=(const DocSSLXmlSignClass&) = delete;

  // Assinar returns conteudo_xml with an enveloped signature (arguments as
  // DocSSL::Assinar). The base raises "<class>.Assinar, não implementado".
  virtual std::string Assinar(const std::string& conteudo_xml, const std::string& doc_element,
                              const std::string& inf_element, const std::string& signature_node,
                              const std::string& selection_namespaces, const std::string& id_signature,
                              const std::string& id_attr, const std::string& id_signature_value);

  // Validar answers whether conteudo_xml is valid against the schema file,
  // with the reason in msg_erro when not. The base raises "\"Validar\" não
  // suportado em: <class>".
  virtual bool Validar(const std::string& conteudo_xml, const std::string& arq_schema, std::string& msg_erro);

  // ClassName is the class name that messages show.
  virtual std::string ClassName() const { return "DocSSLXmlSignClass"; }

 protected:
  DocSSL& doc_ssl_;
};

}  // namespace orvo
