#include "security/xml_sign_class.h"

#include <memory>

#include "util/engine_exception.h"

namespace orvo {

// std::default_delete needs the complete type, which this file includes; the virtual destructor
// then destroys the derived signer.
void DocSSLXmlSignDeleter::operator()(DocSSLXmlSignClass* p) const { std::default_delete<DocSSLXmlSignClass>()(p); }

const char* SSLXmlSignLibName(SSLXmlSignLib lib) {
  switch (lib) {
    case SSLXmlSignLib::xsNone: return "xsNone";
    case SSLXmlSignLib::xsXmlSec: return "xsXmlSec";
    case SSLXmlSignLib::xsMsXml: return "xsMsXml";
    case SSLXmlSignLib::xsMsXmlCapicom: return "xsMsXmlCapicom";
    case SSLXmlSignLib::xsLibXml2: return "xsLibXml2";
  }
  // A value outside the enumerators gives an empty string, not null.
  return "";
}

std::string DocSSLXmlSignClass::Assinar(const std::string&, const std::string&, const std::string&, const std::string&,
                                        const std::string&, const std::string&, const std::string&,
                                        const std::string&) {
  throw EngineException(ClassName() + ".Assinar, não implementado");
}

bool DocSSLXmlSignClass::Validar(const std::string&, const std::string&, std::string&) {
  throw EngineException(std::string("\"Validar\" não suportado em: ") + ClassName());
}

}  // namespace orvo
