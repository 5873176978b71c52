// `native.app.orvo validar ENTRADA.xml [--schema ARQUIVO.xsd]`: validates
// one document against the given schema, or against the schema of its
// event's layout found in the Schemas folders.
#include <exception>
#include <filesystem>
#include <iostream>

#include "esocial/conversao_esocial.h"
#include "esocial/schemas_esocial.h"
#include "host/cli_evento.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "security/doc_ssl.h"

namespace orvo {
namespace {

constexpr const char* kUso = "uso: native.app.orvo validar ENTRADA.xml [--schema ARQUIVO.xsd]\n";

// SchemaDoEvento is the schema file of the event's own layout (read from
// its namespace, S-1.2 when it names none), looked up in the program
// folder's Schemas and then the per-user one.
std::string SchemaDoEvento(const std::string& xml, const std::string& elemento) {
  const VersaoeSocial versao = VersaoDoEvento(xml, VersaoeSocial::veS01_02_00);
  std::string leiaute = LeiauteDoEvento(xml);
  if (leiaute.empty()) leiaute = VersaoeSocialToStr(versao);
  const RegistroTipoEvento registro = BuscarPorEventoString(elemento, versao);
  const std::string programa = Utf8FromPath(PathFromUtf8(ProgramFolder()) / "Schemas");
  return ArquivoSchemaEvento(PastasSchemas(programa), registro.schema, leiaute);
}

}  // namespace

int RunValidar(const std::vector<std::string>& args) {
  std::string entrada;
  std::string schema;
  if (!LerArgumentos(args, "--schema", entrada, schema)) {
    std::cerr << kUso;
    return 2;
  }
  try {
    const std::string xml = LerDocumento(entrada);
    if (schema.empty()) schema = SchemaDoEvento(xml, ElementoDoEvento(xml));
    DocSSL ssl;
    ssl.SetSSLXmlSignLib(DocSSL::SSLXmlSignLib::xsLibXml2);
    std::string msg_erro;
    if (ssl.Validar(xml, schema, msg_erro)) {
      std::cout << "Documento válido: " << schema << "\n";
      return 0;
    }
    std::cerr << "Documento inválido (" << schema << "):" << msg_erro << (msg_erro.ends_with('\n') ? "" : "\n");
    return 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 2;
  }
}

}  // namespace orvo
