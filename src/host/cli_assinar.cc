// `native.app.orvo assinar ENTRADA.xml [-o SAIDA.xml]`: signs one event
// document with the certificate chosen as the commands choose it (picker or
// ORVO_CERT_SERIAL), with the event loader's signer arguments, and refused
// as they refuse it when expired. An older signature is replaced. The signed document goes to SAIDA.xml or stdout.
#include <exception>
#include <iostream>

#include "esocial/esocial_engine.h"
#include "esocial/esocial_evento.h"
#include "host/cli_evento.h"
#include "platform/date_time.h"
#include "platform/path_text.h"
#include "platform/whole_file.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

constexpr const char* kUso = "uso: native.app.orvo assinar ENTRADA.xml [-o SAIDA.xml]\n";

}  // namespace

int RunAssinar(const std::vector<std::string>& args) {
  std::string entrada;
  std::string saida;
  if (!LerArgumentos(args, "-o", entrada, saida)) {
    std::cerr << kUso;
    return 2;
  }

  std::string xml;
  std::string elemento;
  EsocialEngine engine;
  DocSSL& ssl = engine.SSL();
  try {
    xml = LerDocumento(entrada);
    elemento = ElementoDoEvento(xml);
    SelectPlatformLibraries(engine.Configuracoes());
    if (ssl.SelecionarCertificado().empty()) {
      std::cerr << "Nenhum certificado selecionado\n";
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 2;
  }
  // Refused as the browser's commands refuse it.
  if (const DateTime vencimento = ssl.CertDataVenc(); vencimento < Now()) {
    std::cerr << "Certificado Vencido - Vencimento: " << DateTimeToStrPtBr(vencimento) << "\n";
    return 1;
  }

  std::string assinado;
  try {
    assinado = SignEventDocument(ssl, xml, elemento);
  } catch (const EngineException& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }

  if (saida.empty()) {
    std::cout << assinado;
    std::cout.flush();
    return std::cout ? 0 : 2;
  }
  if (!WriteWholeFile(PathFromUtf8(saida), assinado)) {
    std::cerr << "Não foi possível gravar o arquivo " << saida << "\n";
    return 2;
  }
  return 0;
}

}  // namespace orvo
