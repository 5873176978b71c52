/*
 * Resolves event schemas to files by trying names in an ordered list of folders, and builds on
 * that search a report of which schemas each layout has. LocalizarSchema does the search through
 * Entrada, which matches names without regard to letter case. ArquivoSchemaEvento adds a fallback
 * name to it, and SituacaoLeiautes repeats it for each event type given by TiposEnviados. Nothing
 * is cached, so a schema added to a folder is found by the next call.
 */
#include "esocial/schemas_esocial.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/folders.h"
#include "platform/path_text.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

// Folds ASCII letters only, whatever the locale; bytes of accented UTF-8 characters pass unchanged
// and so must match exactly.
char Minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IguaisSemCaixa(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Minuscula(x) == Minuscula(y); });
}

// Entrada finds the entry `nome` of folder `pasta`, the exact name first,
// else any entry whose name differs only in letter case; `pasta_procurada`
// asks for a folder, otherwise a regular file.
std::optional<fs::path> Entrada(const fs::path& pasta, std::string_view nome, bool pasta_procurada) {
  // Taking an error code keeps a missing or unreadable folder from throwing; it simply yields no
  // entry.
  std::error_code ec;
  const auto serve = [&](const fs::path& p) {
    return pasta_procurada ? fs::is_directory(p, ec) : fs::is_regular_file(p, ec);
  };
  const fs::path exata = pasta / PathFromUtf8(nome);
  if (serve(exata)) return exata;
  fs::directory_iterator it(pasta, ec);
  if (ec) return std::nullopt;
  for (const fs::directory_iterator fim; it != fim; it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (IguaisSemCaixa(Utf8FromPath(p.filename()), nome) && serve(p)) return p;
  }
  return std::nullopt;
}

fs::path SemSeparadorFinal(const std::string& pasta) {
  fs::path p = PathFromUtf8(pasta);
  // A trailing separator leaves the path without a filename: "/opt/Schemas/" becomes
  // "/opt/Schemas". A bare root has no relative part and is kept as it is.
  if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
  return p;
}

std::string NomeDaVersao(VersaoeSocial v) { return std::string(VersaoeSocialToStr(v)); }

}  // namespace

bool PareceLeiaute(std::string_view nome) {
  // The size check refuses the bare prefix, which all_of would accept because it is true for an
  // empty range.
  if (!nome.starts_with("v_S_") || nome.size() == 4) return false;
  return std::all_of(nome.begin() + 4, nome.end(), [](char c) { return (c >= '0' && c <= '9') || c == '_'; });
}

std::vector<std::string> PastasSchemas(const std::string& programa) {
  std::vector<std::string> pastas{Utf8FromPath(SemSeparadorFinal(programa))};
  const std::string usuario = Utf8FromPath(SemSeparadorFinal(UserSchemasFolder()));
  std::error_code ec;
  // Equal text settles the case of a folder that does not exist, for which equivalent fails and
  // gives false. Equivalent catches one folder reached by two spellings, such as through a link.
  const bool mesma =
      usuario == pastas.front() || fs::equivalent(PathFromUtf8(usuario), PathFromUtf8(pastas.front()), ec);
  if (!usuario.empty() && !mesma) pastas.push_back(usuario);
  return pastas;
}

std::optional<std::string> LocalizarSchema(const std::vector<std::string>& pastas, std::string_view evento,
                                           std::string_view versao) {
  const std::string plano = std::string(evento) + "-" + std::string(versao) + ".xsd";
  const std::string do_pacote = std::string(evento) + ".xsd";
  // Both name forms are tried in one folder before the next, so a packaged schema in the first
  // folder wins over a flat one in the second.
  for (const std::string& pasta : pastas) {
    const fs::path base = PathFromUtf8(pasta);
    if (auto arquivo = Entrada(base, plano, false)) return Utf8FromPath(*arquivo);
    if (auto sub = Entrada(base, versao, true)) {
      if (auto arquivo = Entrada(*sub, do_pacote, false)) return Utf8FromPath(*arquivo);
    }
  }
  return std::nullopt;
}

std::string ArquivoSchemaEvento(const std::vector<std::string>& pastas, EsocialSchema schema, std::string_view versao) {
  if (auto achado = LocalizarSchema(pastas, NomeEventoSchema(schema), versao)) return *achado;
  const std::string plano = NomeArquivoSchema(schema, versao) + ".xsd";
  if (pastas.empty()) return plano;
  return Utf8FromPath(PathFromUtf8(pastas.front()) / PathFromUtf8(plano));
}

std::vector<RegistroTipoEvento> TiposEnviados(std::string_view versao) {
  // Relies on kLeiautesConhecidos being ordered with the newest layout last.
  const VersaoeSocial v = VersaoDoLeiaute(versao).value_or(std::end(kLeiautesConhecidos)[-1]);
  std::vector<RegistroTipoEvento> tipos;
  for (const RegistroTipoEvento& r : RegistrosTipoEvento()) {
    if (r.versao_esocial == v && ContainerDoTipo(r.tipo_evento)) tipos.push_back(r);
  }
  return tipos;
}

std::vector<SituacaoLeiaute> SituacaoLeiautes(const std::vector<std::string>& pastas) {
  // The set merges a layout that is both known and present as a subfolder, and sorts by text,
  // which matches age order because the numbers are zero-padded: "v_S_01_02_00" comes before
  // "v_S_01_03_00".
  std::set<std::string> versoes;
  for (VersaoeSocial v : kLeiautesConhecidos) versoes.insert(NomeDaVersao(v));
  for (const std::string& pasta : pastas) {
    std::error_code ec;
    fs::directory_iterator it(PathFromUtf8(pasta), ec);
    if (ec) continue;
    for (const fs::directory_iterator fim; it != fim; it.increment(ec)) {
      if (ec) break;
      const std::string nome = Utf8FromPath(it->path().filename());
      if (PareceLeiaute(nome) && it->is_directory(ec)) versoes.insert(nome);
    }
  }

  std::vector<SituacaoLeiaute> out;
  for (const std::string& versao : versoes) {
    SituacaoLeiaute s;
    s.versao = versao;
    std::set<std::string> pastas_vistas;
    for (const RegistroTipoEvento& r : TiposEnviados(versao)) {
      ++s.total;
      bool achado = false;
      for (const std::string& pasta : pastas) {
        // Searching one folder at a time tells which folder supplied the schema. The first hit
        // ends the search, so a folder whose schemas are all found earlier in the list is not
        // reported.
        if (LocalizarSchema({pasta}, NomeEventoSchema(r.schema), versao)) {
          if (pastas_vistas.insert(pasta).second) s.pastas.push_back(pasta);
          achado = true;
          break;
        }
      }
      if (!achado) s.ausentes.emplace_back(r.tipo_evento_string);
    }
    // Folders in search order, whichever type was found first.
    std::vector<std::string> ordenadas;
    // If the first type is found only in the second folder and the next type in the first,
    // s.pastas holds them as second, first; this walk restores first, second.
    for (const std::string& pasta : pastas) {
      if (pastas_vistas.contains(pasta)) ordenadas.push_back(pasta);
    }
    s.pastas = std::move(ordenadas);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace orvo
