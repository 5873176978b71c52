// `native.app.orvo instalar` and `desinstalar`: the browsers' manifests for
// this executable, written and removed for the current user.
#include "host/cli_instalar.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <span>

#include "platform/browser_manifest.h"
#include "platform/executable_file.h"
#include "platform/host_registration.h"
#include "platform/path_text.h"
#include "platform/settings.h"

namespace orvo {
namespace {

constexpr const char* kUsoInstalar =
    "uso: native.app.orvo instalar [chrome] [chromium] [edge] [firefox] [--perfil-chromium PASTA]...\n";
constexpr const char* kUsoDesinstalar = "uso: native.app.orvo desinstalar\n";

// Both lists keep the order of the command line without duplicates. Both being empty means that no
// choice was made, which RunInstalar takes as all browsers.
struct Pedido {
  std::vector<Browser> navegadores;
  std::vector<std::filesystem::path> perfis;
};

// On false, pedido may already hold the arguments read before the bad one, so the caller must not
// use it.
bool LerPedido(const std::vector<std::string>& args, Pedido& pedido) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--perfil-chromium" && i + 1 < args.size() && !args[i + 1].empty()) {
      // The folder is made absolute so that it does not depend on the current directory later on,
      // and normalised so that "p/./x" and "p/x" count as one profile. The normalisation works on
      // the text alone and does not resolve symbolic links.
      const std::filesystem::path perfil = std::filesystem::absolute(PathFromUtf8(args[++i])).lexically_normal();
      if (std::find(pedido.perfis.begin(), pedido.perfis.end(), perfil) == pedido.perfis.end()) {
        pedido.perfis.push_back(perfil);
      }
    } else if (auto b = BrowserByName(args[i])) {
      if (std::find(pedido.navegadores.begin(), pedido.navegadores.end(), *b) == pedido.navegadores.end()) {
        pedido.navegadores.push_back(*b);
      }
    } else {
      return false;
    }
  }
  return true;
}

// Names the kind of id that is missing, since Chrome, Chromium and Edge share one list and Firefox
// has its own.
std::string SemIds(bool chromium) {
  return chromium ? "nenhum id de extensão do Chrome/Chromium/Edge em " + std::string(settings::kExtensionIds)
                  : "nenhum id de complemento do Firefox em " + std::string(settings::kExtensionIds);
}

void Imprimir(const RegistrationLine& l) {
  // A report line whose target is exactly "Pasta" stands for a folder, not a browser's manifest.
  // It is printed without the target, and removed or kept folders get their own wording. A change
  // to that label where the report is built must be made here too.
  const bool pasta = l.target == "Pasta";
  const std::string alvo = pasta ? l.path.string() : l.target + ": " + l.path.string();
  const std::string nota = l.note.empty() ? "" : " (" + l.note + ")";
  switch (l.outcome) {
    case RegistrationOutcome::kWritten: std::cout << "Registrado: " << alvo << "\n"; break;
    case RegistrationOutcome::kUnchanged: std::cout << "Já registrado: " << alvo << "\n"; break;
    // A skipped target prints its name and the reason, but no path.
    case RegistrationOutcome::kSkipped: std::cout << "Não registrado: " << l.target << nota << "\n"; break;
    case RegistrationOutcome::kRemoved:
      std::cout << (pasta ? "Pasta removida: " : "Removido: ") << alvo << "\n";
      break;
    case RegistrationOutcome::kAbsent: std::cout << "Já ausente: " << alvo << "\n"; break;
    case RegistrationOutcome::kKept:
      std::cout << (pasta ? "Pasta mantida: " : "Mantido: ") << alvo << nota << "\n";
      break;
    // Failures are the only lines sent to stderr; the other outcomes go to stdout.
    case RegistrationOutcome::kFailed: std::cerr << "Falha: " << alvo << nota << "\n"; break;
  }
}

}  // namespace

int RunInstalar(const std::vector<std::string>& args) {
  Pedido pedido;
  if (!LerPedido(args, pedido)) {
    std::cerr << kUsoInstalar;
    return 2;
  }
  try {
    const ExtensionIds ids = SplitExtensionIds(settings::GetList(settings::kExtensionIds));
    // One family with ids is enough to go on; with neither there is nothing to authorise, so the
    // command stops before choosing targets.
    if (ids.chrome.empty() && ids.firefox.empty()) {
      std::cerr << "Nenhuma extensão autorizada: defina " << settings::kExtensionIds
                << " com os ids das extensões que podem iniciar o agente (Chrome, Chromium, Edge: 32 letras de a "
                   "a p; Firefox: nome@dominio ou {guid}). Nada foi gravado.\n";
      return 2;
    }
    std::vector<RegistrationTarget> alvos;
    // A profile folder alone also counts as a choice. "instalar --perfil-chromium /p" gives one
    // target, "instalar edge --perfil-chromium /p" gives two, and plain "instalar" takes the whole
    // list from AllBrowsers.
    const bool todos = pedido.navegadores.empty() && pedido.perfis.empty();
    const std::span<const Browser> navegadores = todos ? AllBrowsers() : std::span<const Browser>(pedido.navegadores);
    for (Browser b : navegadores) alvos.push_back({b, {}});
    for (const auto& perfil : pedido.perfis) alvos.push_back({Browser::kChromium, perfil});
    // Runs before RegisterHost, so a refusal leaves the targets before it unwritten as well:
    // "instalar chrome firefox" with only Chrome ids returns 2 without registering Chrome. The
    // default choice skips this test, because there a family without ids is no reason to refuse
    // the other.
    if (!todos) {
      // What was asked for by name must be possible as a whole.
      for (const RegistrationTarget& alvo : alvos) {
        const bool chromium = IsChromiumFamily(alvo.browser);
        if ((chromium ? ids.chrome : ids.firefox).empty()) {
          std::cerr << alvo.Title() << ": " << SemIds(chromium) << ". Nada foi gravado.\n";
          return 2;
        }
      }
    }
    // The path is needed for the registration, so an empty one must stop the command before
    // RegisterHost is called.
    const std::string executavel = ExecutablePath();
    if (executavel.empty()) {
      std::cerr << "Não foi possível saber o caminho deste programa. Nada foi gravado.\n";
      return 2;
    }
    const RegistrationReport report = RegisterHost(alvos, executavel, ids);
    for (const RegistrationLine& l : report.lines) Imprimir(l);
    std::cout << "Programa: " << executavel << "\n"
              << "Registro da instalação: " << RegistrationRecordPath().string() << "\n";
    // The lines are printed before the result is returned, so a partial failure still shows what
    // was done for the other targets.
    return report.ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "erro: " << e.what() << "\n";
    return 2;
  }
}

int RunDesinstalar(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::cerr << kUsoDesinstalar;
    return 2;
  }
  try {
    // Takes no targets or ids: what to remove does not depend on the current extension settings,
    // so those may have changed since installing.
    const RegistrationReport report = UnregisterHost();
    // An empty report gets a message of its own, as the loop below would print nothing. The exit
    // code still comes from report.ok.
    if (report.lines.empty()) {
      std::cout << "Nada a remover: não há registro em " << RegistrationRecordPath().string() << "\n";
    }
    for (const RegistrationLine& l : report.lines) Imprimir(l);
    return report.ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "erro: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace orvo
