/*
 * Picks a support subcommand from the first command-line argument. One static table feeds both the
 * dispatch in RunSupportCli and the usage text in HelpText, so a row added there is runnable and
 * documented at once. When no row matches, RunSupportCli returns nothing and the caller goes on to
 * start the host.
 */
#include "host/support_cli.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>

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
  // Built on the first call and shared afterwards, so the returned reference stays valid. Row
  // order is the order shown by --help.
  static const std::vector<SupportCommand> kCommands = {
      {"--version", "--version", "mostra a versão", &RunVersion},
      {"--help", "--help", "mostra esta ajuda", &RunHelp},
      {"assinar", "assinar ENTRADA.xml [-o SAIDA.xml]", "assina um evento com o certificado escolhido", &RunAssinar},
      {"certificados", "certificados [--json]", "lista os certificados disponíveis para assinatura", &RunCertificados},
      {"desinstalar", "desinstalar", "remove o registro do agente nos navegadores deste usuário", &RunDesinstalar},
      {"doctor", "doctor [--perfil-chromium PASTA]", "verifica a instalação e diz o que corrigir", &RunDoctor},
      {"esquemas", "esquemas [instalar PACOTE.zip|PASTA] [--pasta PASTA]",
       "lista os leiautes de schemas encontrados, onde estão e os eventos sem schema; com instalar, instala o "
       "pacote de schemas de um leiaute do eSocial na pasta de schemas do usuário",
       &RunEsquemas},
      {"instalar", "instalar [chrome] [chromium] [edge] [firefox] [--perfil-chromium PASTA]",
       "registra o agente nos navegadores deste usuário", &RunInstalar},
      {"validar", "validar ENTRADA.xml [--schema ARQUIVO.xsd]", "valida um evento contra o seu schema", &RunValidar},
  };
  return kCommands;
}

namespace {

int RunHelp(const std::vector<std::string>&) {
  std::cout << HelpText();
  return 0;
}

}  // namespace

std::string HelpText() {
  // Synopses longer than this take a line of their own.
  constexpr std::size_t kWidest = 40;
  const std::string program = "  native.app.orvo ";
  std::vector<std::pair<std::string, std::string>> rows = {
      {"[argumentos do navegador]", "inicia o host de mensagens nativas (stdin/stdout)"}};
  for (const SupportCommand& c : SupportCommands()) rows.emplace_back(c.synopsis, c.description);
  std::size_t column = 0;
  for (const auto& [synopsis, _] : rows) {
    // Longer synopses don't widen the column. With the present rows the widest one counted is that
    // of assinar, 34 characters; adding the 18 of the program prefix and a gap of 2 puts
    // descriptions at column 54.
    if (synopsis.size() <= kWidest) column = std::max(column, synopsis.size());
  }
  column += program.size() + 2;
  std::string text = "native.app.orvo " + std::string(kProtocolVersion) + "\n" +
                     "Agente do navegador para eSocial: assina, valida e transmite eventos com o certificado "
                     "digital.\n\nUso:\n";
  for (const auto& [synopsis, description] : rows) {
    text += program + synopsis;
    // The synopses are ASCII: their bytes are their columns.
    const std::size_t used = program.size() + synopsis.size();
    // The test also keeps the unsigned subtraction from wrapping. For certificados, 39 columns are
    // used and 15 spaces follow; validar uses 60, so its description starts on the next line after
    // 54 spaces.
    text += used + 2 <= column ? std::string(column - used, ' ') : "\n" + std::string(column, ' ');
    text += description + "\n";
  }
  return text;
}

std::optional<int> RunSupportCli(int argc, char** argv) {
  // Also covers an argc of 0, which the Windows entry point passes when the command line could not
  // be split.
  if (argc < 2) return std::nullopt;
  const std::string first = argv[1];
  for (const SupportCommand& c : SupportCommands()) {
    if (first == c.name) {
      // Started only after a match, because a run that becomes the host sets up its own logging in
      // RunHost.
      InitSupportLogging();
      // Skips the program and subcommand names; with argc 2 the range is empty and the handler
      // gets no arguments.
      std::vector<std::string> args(argv + 2, argv + argc);
      return c.run(args);
    }
  }
  return std::nullopt;
}

}  // namespace orvo
