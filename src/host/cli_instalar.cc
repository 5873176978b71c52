// `native.app.orvo instalar` and `desinstalar`: the browsers' manifests for
// this executable, written and removed for the current user; and
// `instalar --todos-os-usuarios`, the manifests of an installation for every
// user, which the MSI package runs.
#include "host/cli_instalar.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "platform/durable_file.h"
#include "platform/executable_file.h"
#include "platform/path_text.h"
#include "platform/settings.h"
#include "platform/whole_file.h"
#include "registration/browser_manifest.h"
#include "registration/host_registration.h"

namespace orvo {
namespace {

constexpr const char* kUsoInstalar =
    "uso: native.app.orvo instalar [chrome] [chromium] [edge] [firefox] [--perfil-chromium PASTA]...\n";
constexpr const char* kUsoDesinstalar = "uso: native.app.orvo desinstalar\n";
constexpr const char* kUsoTodos = "uso: native.app.orvo instalar --todos-os-usuarios [--ids=LISTA]\n";

// What the command line asked for, without duplicates; both lists empty means every browser.
struct Pedido {
  std::vector<Browser> navegadores;
  std::vector<std::filesystem::path> perfis;
};

bool LerPedido(const std::vector<std::string>& args, Pedido& pedido) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--perfil-chromium" && i + 1 < args.size() && !args[i + 1].empty()) {
      // Made absolute and normalised before the comparison, so "p/x" and "p/./x" count as one
      // profile and the registered path does not depend on the current folder.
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

std::string SemIds(bool chromium) {
  return chromium ? "nenhum id de extensão do Chrome/Chromium/Edge em " + std::string(settings::kExtensionIds)
                  : "nenhum id de complemento do Firefox em " + std::string(settings::kExtensionIds);
}

// Failures go to stderr and all other outcomes to stdout. A skipped target shows its name and the
// reason but no path.
void Imprimir(const RegistrationLine& l) {
  // The target name "Pasta" marks a line about a folder rather than a browser: its path is printed
  // without a prefix, and removed or kept folders get wording of their own.
  const bool pasta = l.target == "Pasta";
  const std::string alvo = pasta ? l.path.string() : l.target + ": " + l.path.string();
  const std::string nota = l.note.empty() ? "" : " (" + l.note + ")";
  switch (l.outcome) {
    case RegistrationOutcome::kWritten: std::cout << "Registrado: " << alvo << "\n"; break;
    case RegistrationOutcome::kUnchanged: std::cout << "Já registrado: " << alvo << "\n"; break;
    case RegistrationOutcome::kSkipped: std::cout << "Não registrado: " << l.target << nota << "\n"; break;
    case RegistrationOutcome::kRemoved: std::cout << (pasta ? "Pasta removida: " : "Removido: ") << alvo << "\n"; break;
    case RegistrationOutcome::kAbsent: std::cout << "Já ausente: " << alvo << "\n"; break;
    case RegistrationOutcome::kKept:
      std::cout << (pasta ? "Pasta mantida: " : "Mantido: ") << alvo << nota << "\n";
      break;
    case RegistrationOutcome::kFailed: std::cerr << "Falha: " << alvo << nota << "\n"; break;
  }
}

// GravarIds puts `ids` as the list ORVO_EXTENSION_IDS into the settings
// file, every other key as it was.
void GravarIds(const std::vector<std::string>& ids) {
  const std::filesystem::path arquivo = PathFromUtf8(settings::FilePath());
  nlohmann::ordered_json valores = nlohmann::ordered_json::object();
  std::error_code ec;
  // An error while testing for the file counts as "exists". The read below then decides, and a
  // file that cannot be inspected is not replaced by one holding only the ids.
  if (std::filesystem::exists(arquivo, ec) || ec) {
    const std::optional<std::string> texto = ReadWholeFile(arquivo);
    // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
    // meets the same error as an unreadable file. ordered_json keeps the keys in their order.
    if (texto) valores = nlohmann::ordered_json::parse(*texto, nullptr, false);
    if (!texto || !valores.is_object()) throw SettingsError("Arquivo de configurações ilegível: " + arquivo.string());
  }
  valores[settings::kExtensionIds] = ids;
  if (!WriteWholeFile(arquivo, valores.dump(2) + "\n")) {
    throw SettingsError("Não foi possível gravar o arquivo de configurações " + arquivo.string());
  }
  // Makes the settings read after this call include the ids just written.
  settings::Reload();
}

// An installation for every user: the manifests beside the executable, where
// the installer's keys under HKEY_LOCAL_MACHINE point, for the extensions in
// ORVO_EXTENSION_IDS, which `--ids` (";"- or ","-separated) replaces in the
// settings file first. A browser family without an extension gets no
// manifest, and loses one written before. The keys and the removal are the
// installer's: it knows every file named here. The files take the program
// folder's access list (every user reads them: the browsers and the agent
// run as the user), never the owner-only one of per-user files, which
// would leave them to the installing system account alone.
int InstalarTodos(const std::vector<std::string>& args) {
  std::optional<std::string> lista;
  for (const std::string& a : args) {
    // A second --ids is refused like an unknown argument, rather than overriding the first.
    if (a.rfind("--ids=", 0) == 0 && !lista) {
      lista = a.substr(6);
    } else {
      std::cerr << kUsoTodos;
      return 2;
    }
  }
  // An empty registry key for Chrome tells that this platform does not find manifests through the
  // registry, so the command stops before it changes anything.
  if (ManifestRegistryKey(Browser::kChrome).empty()) {
    std::cerr << "--todos-os-usuarios é para o Windows; aqui o pacote do sistema instala os manifestos de todos os "
                 "usuários. Nada foi gravado.\n";
    return 2;
  }
  try {
    std::vector<std::string> pedidos;
    if (lista) {
      std::size_t inicio = 0;
      // Splits at either separator, trims spaces and drops empty pieces: "a; b,,c" gives a, b and
      // c. The <= admits the empty piece after a trailing separator, and the loop ends because
      // inicio then becomes size + 1.
      while (inicio <= lista->size()) {
        std::size_t fim = lista->find_first_of(";,", inicio);
        if (fim == std::string::npos) fim = lista->size();
        std::string id = lista->substr(inicio, fim - inicio);
        id.erase(0, id.find_first_not_of(' '));
        id.erase(id.find_last_not_of(' ') + 1);
        if (!id.empty()) pedidos.push_back(id);
        inicio = fim + 1;
      }
    }
    // A list with no id in it, such as "--ids=" or "--ids=;", leaves the settings file as it was.
    if (!pedidos.empty()) {
      SplitExtensionIds(pedidos);  // every id checked before anything is written
      GravarIds(pedidos);
    }
    // Read back from the settings in both cases, so the manifests follow the stored list whether
    // or not --ids was given.
    const ExtensionIds ids = SplitExtensionIds(settings::GetList(settings::kExtensionIds));
    const std::string executavel = ExecutablePath();
    if (executavel.empty()) {
      std::cerr << "Não foi possível saber o caminho deste programa. Nada foi gravado.\n";
      return 2;
    }
    bool ok = true;
    // One browser's failure is noted in ok and the loop goes on, so the others still get their
    // manifests. The result is then 1, while problems found before the loop, and exceptions, give
    // 2.
    for (Browser b : AllBrowsers()) {
      const std::filesystem::path manifesto = UserManifestFolder(b) / kManifestFileName;
      const bool tem = IsChromiumFamily(b) ? !ids.chrome.empty() : !ids.firefox.empty();
      std::error_code ec;
      if (!tem) {
        // Removes a manifest left from an earlier list, which would go on naming extensions no
        // longer in the settings.
        if (!RemoveFileDurably(manifesto)) {
          std::cerr << "Falha: " << BrowserTitle(b) << ": " << manifesto.string() << "\n";
          ok = false;
        } else {
          std::cout << "Não registrado: " << BrowserTitle(b) << " (" << SemIds(IsChromiumFamily(b)) << ")\n";
        }
        continue;
      }
      std::filesystem::create_directories(manifesto.parent_path(), ec);
      // ec is tested first, so no write is tried when the folder could not be created, and the
      // message adds the system's reason only in that case.
      if (ec || !WriteWholeFile(manifesto, ManifestText(b, executavel, ids))) {
        std::cerr << "Falha: " << BrowserTitle(b) << ": " << manifesto.string()
                  << (ec ? " (" + ec.message() + ")" : std::string()) << "\n";
        ok = false;
        continue;
      }
      std::cout << "Registrado: " << BrowserTitle(b) << ": " << manifesto.string() << "\n";
    }
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "erro: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace

int RunInstalar(const std::vector<std::string>& args) {
  // Recognised only as the first argument; the rest goes to InstalarTodos, which does not take
  // browser names or profiles.
  if (!args.empty() && args.front() == "--todos-os-usuarios") {
    return InstalarTodos(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  Pedido pedido;
  if (!LerPedido(args, pedido)) {
    std::cerr << kUsoInstalar;
    return 2;
  }
  try {
    const ExtensionIds ids = SplitExtensionIds(settings::GetList(settings::kExtensionIds));
    // Checked before the targets are built, since without an extension of either family no
    // manifest could allow anything.
    if (ids.chrome.empty() && ids.firefox.empty()) {
      std::cerr << "Nenhuma extensão autorizada: defina " << settings::kExtensionIds
                << " com os ids das extensões que podem iniciar o agente (Chrome, Chromium, Edge: 32 letras de a "
                   "a p; Firefox: nome@dominio ou {guid}). Nada foi gravado.\n";
      return 2;
    }
    std::vector<RegistrationTarget> alvos;
    const bool todos = pedido.navegadores.empty() && pedido.perfis.empty();
    // The span only views pedido.navegadores, so pedido must stay alive and unchanged while the
    // targets are built.
    const std::span<const Browser> navegadores = todos ? AllBrowsers() : std::span<const Browser>(pedido.navegadores);
    for (Browser b : navegadores) alvos.push_back({b, {}});
    // A profile folder is registered as Chromium, so it needs Chrome-style ids; the empty path
    // above stands for the browser itself without a given profile.
    for (const auto& perfil : pedido.perfis) alvos.push_back({Browser::kChromium, perfil});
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
    const std::string executavel = ExecutablePath();
    if (executavel.empty()) {
      std::cerr << "Não foi possível saber o caminho deste programa. Nada foi gravado.\n";
      return 2;
    }
    // Everything that can refuse the request as a whole comes before this call; from here on,
    // problems are reported per line and give exit 1 through report.ok.
    const RegistrationReport report = RegisterHost(alvos, executavel, ids);
    for (const RegistrationLine& l : report.lines) Imprimir(l);
    std::cout << "Programa: " << executavel << "\n"
              << "Registro da instalação: " << RegistrationRecordPath().string() << "\n";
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
    const RegistrationReport report = UnregisterHost();
    // An empty report means there was nothing to undo; the message names the record consulted, and
    // report.ok still decides the exit code.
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
