#include "host/support_cli.h"

#include <cstdio>
#include <iostream>

#include "host/cli_certificados.h"
#include "host/cli_doctor.h"
#include "host/cli_esquemas.h"
#include "host/cli_evento.h"
#include "host/cli_instalar.h"
#include "host/version.h"
#include "platform/logging.h"

namespace orvo {
namespace {

int RunVersion(const std::vector<std::string>&) {
  std::cout << "native.app.orvo " << kProtocolVersion << "\n";
  return 0;
}

int RunHelp(const std::vector<std::string>&);

}  // namespace

const std::vector<SupportCommand>& SupportCommands() {
  static const std::vector<SupportCommand> kCommands = {
      {"--version", "--version                 mostra a versão", &RunVersion},
      {"--help", "--help                    mostra esta ajuda", &RunHelp},
      {"assinar", "assinar ENTRADA.xml [-o SAIDA.xml]   assina um evento com o certificado escolhido", &RunAssinar},
      {"certificados", "certificados [--json]     lista os certificados disponíveis para assinatura", &RunCertificados},
      {"desinstalar", "desinstalar               remove o registro do agente nos navegadores deste usuário",
       &RunDesinstalar},
      {"doctor", "doctor [--perfil-chromium PASTA]   verifica a instalação e diz o que corrigir", &RunDoctor},
      {"esquemas",
       "esquemas [--pasta PASTA]   lista os leiautes de schemas encontrados, onde estão e os eventos sem schema\n"
       "  native.app.orvo esquemas instalar PACOTE.zip|PASTA [--pasta PASTA]   instala o pacote de schemas de um "
       "leiaute do eSocial na pasta de schemas do usuário",
       &RunEsquemas},
      {"instalar",
       "instalar [chrome] [chromium] [edge] [firefox] [--perfil-chromium PASTA]   registra o agente nos "
       "navegadores deste usuário",
       &RunInstalar},
      {"validar", "validar ENTRADA.xml [--schema ARQUIVO.xsd]   valida um evento contra o seu schema", &RunValidar},
  };
  return kCommands;
}

namespace {

int RunHelp(const std::vector<std::string>&) {
  std::cout << "native.app.orvo " << kProtocolVersion << "\n"
            << "Agente do navegador para eSocial: assina, valida e transmite eventos com o certificado digital.\n\n"
            << "Uso:\n"
            << "  native.app.orvo [argumentos do navegador]   inicia o host de mensagens nativas (stdin/stdout)\n";
  for (const SupportCommand& c : SupportCommands()) std::cout << "  native.app.orvo " << c.usage << "\n";
  return 0;
}

}  // namespace

std::optional<int> RunSupportCli(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string first = argv[1];
  for (const SupportCommand& c : SupportCommands()) {
    if (first == c.name) {
      InitSupportLogging();
      std::vector<std::string> args(argv + 2, argv + argc);
      return c.run(args);
    }
  }
  return std::nullopt;
}

}  // namespace orvo
