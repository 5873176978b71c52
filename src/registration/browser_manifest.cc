/*
 * Builds and checks the JSON manifest that tells a browser which program to start and which
 * extensions may use it. SplitExtensionIds sorts configured ids by browser family, ManifestText
 * turns the matching list into a manifest, and InspectManifest reads a manifest file back.
 * Splitting and building throw on bad input, whereas inspection collects problems as text and
 * continues as far as the content allows. Splitting and inspection share the same id checks, so
 * they agree on what a valid id is.
 */
#include "registration/browser_manifest.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/executable_file.h"
#include "platform/path_text.h"
#include "platform/settings.h"
#include "platform/whole_file.h"

namespace orvo {
namespace {

constexpr std::string_view kOriginScheme = "chrome-extension://";
constexpr char kDescription[] = "Agente Orvo: assinatura, transmissão e consulta de eventos do eSocial";

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Compares ASCII ranges directly, so the bytes of an accented letter are refused whatever the
// locale.
bool IsIdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// Keeps the order of first appearance: a, b, a becomes a, b.
void AddUnique(std::vector<std::string>& list, const std::string& id) {
  if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

// The origin problem of one allowed_origins entry, or empty when the entry
// is what Chromium accepts.
std::string OriginProblem(const std::string& origin, std::string& id) {
  // Tested first so that a wildcard gets its own message instead of the general one at the end.
  if (origin.find('*') != std::string::npos) return "origem com curinga não é aceita: " + origin;
  if (origin.rfind(kOriginScheme, 0) == 0) {
    const std::string rest = origin.substr(kOriginScheme.size());
    // An id that lacks just the final slash gets a message saying so.
    if (IsChromeExtensionId(rest)) return "a origem " + origin + " deve terminar com \"/\"";
    // 33 is the 32 letters of the id plus the slash. The id is set on this path alone, the one
    // that reports no problem.
    if (rest.size() == 33 && rest.back() == '/' && IsChromeExtensionId(rest.substr(0, 32))) {
      id = rest.substr(0, 32);
      return {};
    }
  }
  return "origem inválida: " + origin + " (esperado chrome-extension://<32 letras de a a p>/)";
}

}  // namespace

bool IsChromeExtensionId(const std::string& id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

bool IsFirefoxAddonId(const std::string& id) {
  // The braced form is 8-4-4-4-12 hex digits: 32 digits, 4 dashes and 2 braces make 38. With the
  // opening brace at index 0, the dashes fall at 9, 14, 19 and 24.
  if (id.size() == 38 && id.front() == '{' && id.back() == '}') {
    for (std::size_t i = 1; i < 37; ++i) {
      const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
      if (dash ? id[i] != '-' : !IsHex(id[i])) return false;
    }
    return true;
  }
  const std::size_t at = id.find('@');
  // Text is required after the "@" but not before it: "@addon" passes, "addon@" does not.
  if (at == std::string::npos || at + 1 == id.size()) return false;
  // The search stopped at the first "@" and IsIdChar refuses that character, so a second one makes
  // the id invalid.
  return std::all_of(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(at), IsIdChar) &&
         std::all_of(id.begin() + static_cast<std::ptrdiff_t>(at) + 1, id.end(), IsIdChar);
}

ExtensionIds SplitExtensionIds(const std::vector<std::string>& ids) {
  ExtensionIds out;
  for (const std::string& id : ids) {
    // The two forms cannot overlap, since a Chrome id has neither "@" nor braces. One invalid id
    // throws and discards the whole result.
    if (IsChromeExtensionId(id)) {
      AddUnique(out.chrome, id);
    } else if (IsFirefoxAddonId(id)) {
      AddUnique(out.firefox, id);
    } else {
      throw SettingsError(std::string("Valor inválido para a configuração ") + settings::kExtensionIds + ": \"" + id +
                          "\" não é id de extensão (Chrome, Chromium, Edge: 32 letras de a a p; Firefox: "
                          "nome@dominio ou {guid})");
    }
  }
  return out;
}

std::string ManifestText(Browser browser, const std::string& executable, const ExtensionIds& ids) {
  // ordered_json writes the keys in insertion order, so equal input gives identical text.
  nlohmann::ordered_json manifest = {
      {"name", kNativeHostName}, {"description", kDescription}, {"path", executable}, {"type", "stdio"}};
  if (IsChromiumFamily(browser)) {
    nlohmann::ordered_json origins = nlohmann::ordered_json::array();
    for (const std::string& id : ids.chrome) origins.push_back(std::string(kOriginScheme) + id + "/");
    manifest["allowed_origins"] = std::move(origins);
  } else {
    manifest["allowed_extensions"] = ids.firefox;
  }
  // The library checks UTF-8 when it serializes, not when a string is stored, so an invalid path
  // surfaces here.
  try {
    return manifest.dump(2) + "\n";
  } catch (const nlohmann::json::exception&) {
    throw std::runtime_error("O caminho do programa não é UTF-8 válido: " + executable);
  }
}

ManifestInspection InspectManifest(const std::filesystem::path& file, Browser browser) {
  ManifestInspection out;
  auto& problems = out.problems;
  // A wrong file name is recorded but does not stop the inspection, unlike unreadable or
  // non-object content, which leaves nothing more to check.
  if (file.filename() != kManifestFileName) {
    problems.push_back("o arquivo se chama " + file.filename().string() + ", deve se chamar " + kManifestFileName);
  }
  const std::optional<std::string> text = ReadWholeFile(file);
  if (!text) {
    problems.push_back("o arquivo não pode ser lido");
    return out;
  }
  nlohmann::json m;
  try {
    m = nlohmann::json::parse(*text);
  } catch (const nlohmann::json::exception& e) {
    problems.push_back(std::string("JSON inválido: ") + e.what());
    return out;
  }
  if (!m.is_object()) {
    problems.push_back("o conteúdo não é um objeto JSON");
    return out;
  }
  // A missing key and one of the wrong type give the same result, so a number under "name" is
  // reported as missing.
  auto text_of = [&](const char* key) -> std::optional<std::string> {
    auto it = m.find(key);
    if (it == m.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };

  const auto name = text_of("name");
  if (!name) {
    problems.push_back("falta \"name\"");
  } else if (*name != kNativeHostName) {
    problems.push_back("\"name\" é \"" + *name + "\", deve ser \"" + kNativeHostName + "\"");
  }
  const auto description = text_of("description");
  if (!description || description->empty()) problems.push_back("falta \"description\"");
  if (text_of("type") != std::optional<std::string>("stdio")) problems.push_back("\"type\" deve ser \"stdio\"");

  const auto path = text_of("path");
  if (!path || path->empty()) {
    problems.push_back("falta \"path\" (o caminho absoluto do programa)");
  } else {
    // Recorded before the checks below, so the caller learns the path even when it is relative or
    // the program is gone.
    out.executable = *path;
    // With an error code, exists returns false on a failed lookup instead of throwing.
    std::error_code ec;
    const std::filesystem::path program = PathFromUtf8(*path);
    // A relative path goes no further, because looking it up would depend on this process's
    // working directory.
    if (!program.is_absolute()) {
      problems.push_back("\"path\" não é um caminho absoluto: " + *path);
    } else if (!std::filesystem::exists(program, ec)) {
      problems.push_back("o programa " + *path + " não existe");
    } else if (!IsExecutableFile(program)) {
      problems.push_back("o programa " + *path + " não é executável");
    }
  }

  const char* list_key = IsChromiumFamily(browser) ? "allowed_origins" : "allowed_extensions";
  auto list = m.find(list_key);
  // An empty list is treated like a missing one, as it would admit no extension.
  if (list == m.end() || !list->is_array() || list->empty()) {
    problems.push_back(std::string("falta \"") + list_key + "\" com ao menos uma extensão");
    return out;
  }
  for (const auto& entry : *list) {
    // An entry that is not a string is turned into its JSON text so the message can show it: the
    // number 42 appears as 42.
    const std::string value = entry.is_string() ? entry.get<std::string>() : entry.dump();
    if (IsChromiumFamily(browser)) {
      std::string id;
      if (std::string problem = OriginProblem(value, id); !problem.empty()) {
        problems.push_back(std::move(problem));
      } else {
        // Stored without scheme and slash, the form SplitExtensionIds produces, so the two can be
        // compared directly.
        out.extension_ids.push_back(id);
      }
    } else if (!entry.is_string() || !IsFirefoxAddonId(value)) {
      problems.push_back("id de complemento inválido: " + value);
    } else {
      out.extension_ids.push_back(value);
    }
  }
  return out;
}

}  // namespace orvo
