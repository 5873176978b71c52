/*
 * Lists the eSocial schema layouts found in the search folders, or installs a layout package given
 * as a folder or a zip. An installation unpacks a zip to a temporary folder, finds the folder with
 * the XSD files, classifies each file by its target namespace and compiles them all before
 * touching the destination. The files are then copied to a staging folder that is renamed into
 * place. PacoteRecusado carries a refusal up to Instalar, which turns it, settings errors and
 * other failures into messages and exit codes and removes the temporary folder.
 */
#include "host/cli_esquemas.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "commands/zip_utils.h"
#include "esocial/esocial_engine.h"
#include "esocial/schemas_esocial.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/settings.h"
#include "platform/whole_file.h"
#include "xml/lib_xml2.h"
#include "xml/schema_cache.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

constexpr const char* kUso =
    "uso: native.app.orvo esquemas [--pasta PASTA]\n"
    "     native.app.orvo esquemas instalar PACOTE.zip|PASTA [--pasta PASTA]\n";
constexpr std::string_view kNsXsd = "http://www.w3.org/2001/XMLSchema";
constexpr std::string_view kNsAssinatura = "http://www.w3.org/2000/09/xmldsig#";
constexpr std::string_view kNsEventos = "http://www.esocial.gov.br/schema/evt/";

// A refused package: the message says why; nothing was installed.
class PacoteRecusado : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Changes ASCII letters only and ignores the locale, so the bytes of accented UTF-8 characters
// pass through untouched.
std::string Minusculas(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool EXsd(const fs::path& p) { return Minusculas(Utf8FromPath(p.extension())) == ".xsd"; }

// ArquivosXsd lists the regular .xsd files directly in `pasta`, by name.
std::vector<fs::path> ArquivosXsd(const fs::path& pasta) {
  std::vector<fs::path> out;
  std::error_code ec;
  // With the error_code overloads a folder that cannot be opened yields an empty list instead of
  // an exception; callers see it as a folder without XSD files.
  for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
    // is_regular_file follows links, so symbolic links need the separate test to be left out.
    if (EXsd(it->path()) && it->is_regular_file(ec) && !it->is_symlink(ec)) out.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the first file to be refused, and so the
  // message, the same on each run.
  std::sort(out.begin(), out.end());
  return out;
}

// PastaDoPacote is the package's folder of XSD files: its root, or the one
// folder below it that holds them.
fs::path PastaDoPacote(const fs::path& raiz) {
  // XSD files in the root settle the matter: folders below it are then neither searched nor
  // installed.
  if (!ArquivosXsd(raiz).empty()) return raiz;
  std::vector<fs::path> com_xsd;
  std::error_code ec;
  // Goes down one level only. Two folders with XSD files are refused rather than chosen between,
  // and the message names the first two in sorted order.
  for (fs::directory_iterator it(raiz, ec), fim; !ec && it != fim; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec) && !ArquivosXsd(it->path()).empty()) com_xsd.push_back(it->path());
  }
  std::sort(com_xsd.begin(), com_xsd.end());
  if (com_xsd.empty()) throw PacoteRecusado("o pacote não tem arquivos XSD (nem na raiz nem numa pasta abaixo dela)");
  if (com_xsd.size() > 1) {
    throw PacoteRecusado("o pacote tem arquivos XSD em mais de uma pasta (" + Utf8FromPath(com_xsd[0].filename()) +
                         ", " + Utf8FromPath(com_xsd[1].filename()) + "); um pacote é um leiaute só");
  }
  return com_xsd.front();
}

// What a package file is, from its target namespace.
struct ArquivoPacote {
  fs::path caminho;
  std::string nome;    // file name
  std::string evento;  // element of an event schema, else empty
  std::string versao;  // layout of an event schema, else empty
};

// Reads the role of a file from its root element. An event schema gets evento and versao; a
// supporting schema, with no target namespace or that of XML signatures, keeps both empty;
// anything else is refused by exception.
ArquivoPacote Classificar(const fs::path& caminho) {
  ArquivoPacote a{caminho, Utf8FromPath(caminho.filename()), {}, {}};
  std::optional<std::string> bytes = ReadWholeFile(caminho);
  if (!bytes) throw PacoteRecusado(a.nome + ": não foi possível ler o arquivo");
  std::string erro;
  XmlDocPtr doc = ParseXmlMemory(*bytes, "XML inválido", &erro);
  if (doc == nullptr) throw PacoteRecusado(a.nome + ": " + erro);
  const xmlNode* raiz = xmlDocGetRootElement(doc.get());
  const bool e_schema = raiz->ns != nullptr && reinterpret_cast<const char*>(raiz->ns->href) == kNsXsd &&
                        std::string_view(reinterpret_cast<const char*>(raiz->name)) == "schema";
  if (!e_schema) throw PacoteRecusado(a.nome + ": não é um schema XSD");
  // libxml2 returns an allocated copy of the attribute, or null when it is absent; the smart
  // pointer owns it, and null becomes an empty namespace.
  XmlCharPtr alvo(xmlGetNoNsProp(raiz, reinterpret_cast<const xmlChar*>("targetNamespace")));
  const std::string ns = alvo ? reinterpret_cast<const char*>(alvo.get()) : "";
  if (ns.empty() || ns == kNsAssinatura) return a;
  if (!ns.starts_with(kNsEventos)) {
    throw PacoteRecusado(a.nome + ": não é schema de evento do eSocial (namespace " + ns + ")");
  }
  // What follows the prefix is element, slash, layout: "evtAdmissao/v_S_01_03_00" gives evento
  // "evtAdmissao" and versao "v_S_01_03_00". Without a slash the whole rest is the element and
  // versao is empty.
  const std::string resto = ns.substr(kNsEventos.size());
  const std::size_t barra = resto.find('/');
  a.evento = resto.substr(0, barra);
  a.versao = barra == std::string::npos ? "" : resto.substr(barra + 1);
  // The accepted text later names the installed layout's folder and the two work folders beside
  // it.
  if (!PareceLeiaute(a.versao)) throw PacoteRecusado(a.nome + ": namespace sem versão de leiaute: " + ns);
  // The file name must match the declared element, ignoring ASCII case: EVTADMISSAO.XSD may
  // declare evtAdmissao, but not another event.
  if (Minusculas(a.evento + ".xsd") != Minusculas(a.nome)) {
    throw PacoteRecusado(a.nome + ": o arquivo declara o evento " + a.evento + " (namespace " + ns + ")");
  }
  return a;
}

// Puts a space before each code, so the result can follow a label ending in a colon directly.
std::string Codigos(const std::vector<std::string>& codigos) {
  std::string out;
  for (const std::string& c : codigos) out += " " + c;
  return out;
}

// InstalarPasta checks the package in `pasta` and installs it below
// `destino`; returns the layout installed.
std::string InstalarPasta(const fs::path& pasta, const fs::path& destino) {
  std::vector<ArquivoPacote> arquivos;
  for (const fs::path& p : ArquivosXsd(pasta)) arquivos.push_back(Classificar(p));
  // emplace keeps the first entry for a key, so each layout remembers the first file that named
  // it, for the message about mixed layouts.
  std::map<std::string, std::string> versoes;  // layout -> first file naming it
  for (const ArquivoPacote& a : arquivos) {
    if (!a.versao.empty()) versoes.emplace(a.versao, a.nome);
  }
  // Supporting schemas alone do not make a package, since no file would then name the layout to
  // install.
  if (versoes.empty()) throw PacoteRecusado("o pacote não tem schema de evento do eSocial");
  if (versoes.size() > 1) {
    auto it = versoes.begin();
    const std::string primeiro = it->first + " (" + it->second + ")";
    ++it;
    throw PacoteRecusado("o pacote mistura leiautes: " + primeiro + " e " + it->first + " (" + it->second + ")");
  }
  const std::string versao = versoes.begin()->first;

  // Every file compiles, with the files beside it that it includes.
  SchemaCache compilados(std::chrono::milliseconds(0));
  // Compiles from the source folder, before the destination is created, so a refused package
  // leaves an installed layout as it was.
  for (const ArquivoPacote& a : arquivos) {
    SchemaCache::Result r = compilados.Get(Utf8FromPath(a.caminho));
    if (r.schema == nullptr) throw PacoteRecusado(a.nome + ": " + r.error);
  }

  std::error_code ec;
  fs::create_directories(destino, ec);
  if (ec) throw std::runtime_error("Não foi possível criar a pasta " + Utf8FromPath(destino) + ": " + ec.message());
  // All three are siblings, so the renames stay inside one folder and move no file contents. For
  // layout L they are L, .L.instalando and .L.anterior.
  const fs::path final_ = destino / versao;
  const fs::path novo = destino / ("." + versao + ".instalando");
  const fs::path anterior = destino / ("." + versao + ".anterior");
  // Clears leftovers of an interrupted run, whose files would otherwise be mixed into the new
  // layout.
  fs::remove_all(novo, ec);
  fs::remove_all(anterior, ec);
  fs::create_directories(novo, ec);
  for (const ArquivoPacote& a : arquivos) {
    // The guard keeps the first error: a later successful copy would clear ec and hide the failed
    // one.
    if (!ec) fs::copy_file(a.caminho, novo / a.caminho.filename(), fs::copy_options::overwrite_existing, ec);
  }
  // Always throws, so the code after a call relies on success. It takes ec by reference and cleans
  // up with a separate error code, so the message still tells the original cause.
  const auto falhar = [&](const std::string& o_que) {
    std::error_code ignorado;
    fs::remove_all(novo, ignorado);
    throw std::runtime_error(o_que + ": " + ec.message());
  };
  if (ec) falhar("Não foi possível copiar o pacote para " + Utf8FromPath(novo));
  const bool havia = fs::exists(final_, ec);
  if (havia) {
    // The old layout is moved aside first, because a rename does not replace a folder that has
    // files in it.
    fs::rename(final_, anterior, ec);
    if (ec) falhar("Não foi possível substituir " + Utf8FromPath(final_));
  }
  fs::rename(novo, final_, ec);
  if (ec) {
    std::error_code ignorado;
    // Puts the old layout back under its name before reporting; its own error is ignored so that
    // ec keeps the reason the installation failed.
    if (havia) fs::rename(anterior, final_, ignorado);
    falhar("Não foi possível instalar em " + Utf8FromPath(final_));
  }
  // The new layout is already in place, so failing to delete the old copy does not fail the
  // installation.
  if (havia) fs::remove_all(anterior, ec);

  std::size_t eventos = 0;
  for (const ArquivoPacote& a : arquivos) eventos += a.evento.empty() ? 0 : 1;
  std::cout << "Leiaute " << versao << " instalado em " << Utf8FromPath(final_) << ": " << arquivos.size()
            << " arquivos, " << eventos << " schemas de evento" << (havia ? " (substituiu o anterior)" : "") << "\n";
  std::vector<std::string> sem_schema;
  // Looks in the destination alone, so a schema in another search folder does not hide a gap in
  // this one. Gaps are reported, not refused.
  for (const RegistroTipoEvento& r : TiposEnviados(versao)) {
    if (!LocalizarSchema({Utf8FromPath(destino)}, NomeEventoSchema(r.schema), versao)) {
      sem_schema.emplace_back(r.tipo_evento_string);
    }
  }
  if (!sem_schema.empty()) std::cout << "sem schema no pacote:" << Codigos(sem_schema) << "\n";
  return versao;
}

int Instalar(const std::string& origem, const std::string& pasta_destino) {
  const fs::path destino = PathFromUtf8(pasta_destino.empty() ? UserSchemasFolder() : pasta_destino);
  const fs::path caminho = PathFromUtf8(origem);
  std::error_code ec;
  std::string temporaria;
  try {
    fs::path raiz;
    if (fs::is_directory(caminho, ec)) {
      raiz = caminho;
    } else if (fs::is_regular_file(caminho, ec)) {
      // Set before extraction starts, so each handler below can delete a half-unpacked folder; an
      // empty string means there is nothing to delete.
      temporaria = ZipUtils::CreateTempPath();
      try {
        ZipUtils::ExtractArchiveFileTo(origem, temporaria);
      } catch (const SettingsError&) {
        throw;
      } catch (const std::exception& e) {
        throw PacoteRecusado(std::string("não é um arquivo zip legível: ") + e.what());
      }
      raiz = PathFromUtf8(temporaria);
    } else {
      throw PacoteRecusado("não existe: " + origem);
    }
    InstalarPasta(PastaDoPacote(raiz), destino);
    if (!temporaria.empty()) ZipUtils::DeleteDirectory(temporaria);
    return 0;
  } catch (const PacoteRecusado& e) {
    if (!temporaria.empty()) ZipUtils::DeleteDirectory(temporaria);
    std::cerr << "Pacote recusado (" << origem << "): " << e.what() << "\nNada foi instalado.\n";
    return 1;
  } catch (const SettingsError& e) {
    if (!temporaria.empty()) ZipUtils::DeleteDirectory(temporaria);
    std::cerr << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    // Takes the remaining failures, such as a copy or rename error. It must follow the two
    // specific handlers, which would otherwise never be reached.
    if (!temporaria.empty()) ZipUtils::DeleteDirectory(temporaria);
    std::cerr << e.what() << "\nNada foi instalado.\n";
    return 1;
  }
}

int Listar(const std::string& pasta_usuario) {
  std::vector<std::string> pastas;
  try {
    EsocialEngine engine;
    pastas = PastasSchemas(engine.Configuracoes().arquivos.PathSchemas());
    // A folder given by --pasta replaces all search folders but the first, which stays ahead of
    // it.
    if (!pasta_usuario.empty()) pastas = {pastas.front(), pasta_usuario};
  } catch (const SettingsError& e) {
    std::cerr << e.what() << "\n";
    return 2;
  }
  std::cout << "Pastas de schemas, na ordem de busca:\n";
  for (const std::string& p : pastas) std::cout << "  " << p << "\n";
  for (const SituacaoLeiaute& s : SituacaoLeiautes(pastas)) {
    std::cout << "Leiaute " << s.versao << ": ";
    if (s.Ausente()) {
      std::cout << "nenhum schema encontrado\n";
      continue;
    }
    // With 50 event types and 3 missing this prints "47 de 50".
    std::cout << (s.total - s.ausentes.size()) << " de " << s.total << " tipos de evento com schema\n";
    for (const std::string& p : s.pastas) std::cout << "  em " << p << "\n";
    if (!s.ausentes.empty()) std::cout << "  sem schema:" << Codigos(s.ausentes) << "\n";
  }
  return 0;
}

}  // namespace

int RunEsquemas(const std::vector<std::string>& args) {
  std::string pasta;
  std::vector<std::string> resto;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A second --pasta fails the empty() test, falls through to the last branch because of its
    // dash, and gives the usage error.
    if (args[i] == "--pasta" && i + 1 < args.size() && pasta.empty()) {
      pasta = args[++i];
    } else if (!args[i].empty() && args[i][0] != '-') {
      resto.push_back(args[i]);
    } else {
      std::cerr << kUso;
      return 2;
    }
  }
  if (resto.empty()) return Listar(pasta);
  // "instalar" needs exactly one package; other words, or too many, end in the usage text.
  if (resto.size() == 2 && resto[0] == "instalar") return Instalar(resto[1], pasta);
  std::cerr << kUso;
  return 2;
}

}  // namespace orvo
