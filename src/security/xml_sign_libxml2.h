// The XML signer on libxml2: enveloped W3C XML signatures (inclusive
// Canonical XML 1.0 without comments, RSA with the DocSSL's digest, the
// certificate in KeyInfo) and XML-schema validation with cached schemas.
//
// Digests and signatures come from the owning DocSSL and its loaded
// certificate. The object keeps the tree of the last text it signed until the
// next call: validating that very text uses the tree instead of parsing the
// text back into the same tree. It also keeps a validation context for the
// schema it last used. It is not meant for two threads at once.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "security/xml_sign_class.h"
#include "xml/lib_xml2.h"

namespace orvo {

class DocSSLXmlSignLibXml2 : public DocSSLXmlSignClass {
 public:
  using DocSSLXmlSignClass::DocSSLXmlSignClass;

  // Assinar signs conteudo_xml (engine text form) and returns it with a
  // Signature element appended to doc_element, all on one line:
  //  - CR and LF are removed first, so the signature covers the returned text;
  //  - a text that does not declare UTF-8 is parsed with a UTF-8 declaration
  //    and returned without any;
  //  - the reference is the value of id_attr (default "Id") found by
  //    LocalizarURI; with one, the digest covers the element inf_element,
  //    otherwise the whole document;
  //  - an older signature next to inf_element (or at the end of the root) is
  //    replaced.
  // Raises EngineException with the step's message on any failure.
  std::string Assinar(const std::string& conteudo_xml, const std::string& doc_element, const std::string& inf_element,
                      const std::string& signature_node, const std::string& selection_namespaces,
                      const std::string& id_signature, const std::string& id_attr,
                      const std::string& id_signature_value) override;

  // Validar validates against the schema file through the process-wide
  // schema cache. False with msg_erro for a document that does not parse, a
  // schema that cannot be read, or an invalid document (" --> " code " - "
  // message of libxml2's last error).
  bool Validar(const std::string& conteudo_xml, const std::string& arq_schema, std::string& msg_erro) override;

  std::string ClassName() const override { return "DocSSLXmlSignLibXml2"; }

 protected:
  // AjustarParametrosAssinatura fixes the name and namespace of the signature
  // element searched for before signing: "Signature" in the XML-Signature
  // namespace, whatever the caller passed.
  virtual void AjustarParametrosAssinatura(std::string& signature_node, std::string& selection_namespaces) const;

 private:
  struct UltimoAssinado {
    std::string texto;  // as Assinar returned it
    XmlDocPtr doc;      // the tree it was serialised from
  };
  std::optional<UltimoAssinado> ultimo_assinado_;
  // The validation context of the schema last used, which it keeps alive.
  struct Validacao {
    std::shared_ptr<xmlSchema> schema;
    XmlSchemaValidCtxtPtr contexto;
  };
  Validacao validacao_;
};

}  // namespace orvo
