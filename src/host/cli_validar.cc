// `native.app.orvo validar ENTRADA.xml [--schema ARQUIVO.xsd]`: validates
// one document against the given schema, or against its event's schema in
// the Schemas folder of the program folder.
#include <exception>
#include <filesystem>
#include <iostream>

#include "esocial/conversao_esocial.h"
#include "host/cli_evento.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "security/doc_ssl.h"

namespace orvo {
namespace {

constexpr const char* kUso = "uso: native.app.orvo validar ENTRADA.xml [--schema ARQUIVO.xsd]\n";

// SchemaDoEvento is the event's schema file in <program folder>/Schemas:
// the schema name without "sch", "-" and the layout version.
std::string SchemaDoEvento(const std::string& elemento) {
  const VersaoeSocial versao = VersaoeSocial::veS01_02_00;
  const RegistroTipoEvento registro = BuscarPorEventoString(elemento, versao);
  const std::string nome = NomeArquivoSchema(registro.schema, versao) + ".xsd";
  return Utf8FromPath(PathFromUtf8(ProgramFolder()) / "Schemas" / PathFromUtf8(nome));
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
    if (schema.empty()) schema = SchemaDoEvento(ElementoDoEvento(xml));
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
