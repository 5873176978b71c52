// `native.app.orvo esquemas` run as a user runs it: installing eSocial's
// published schema packages (a folder, a zip with the files one folder
// down) into the user's Schemas folder, both layouts side by side, the
// listing of what is installed, and broken packages refused with nothing
// changed.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/zip_test_archive.h"
#include "esocial/schemas_esocial.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

fs::path Oficiais() { return fs::path(testing::SourceDir()) / "tests" / "fixtures" / "esocial-schemas"; }

// Counts the direct entries of `pasta`, without descending. With `so_eventos` false the first
// operand is already true and each entry adds one; with it true only names starting with "evt" do.
std::size_t Arquivos(const fs::path& pasta, bool so_eventos) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(pasta))
    n += !so_eventos || e.path().filename().string().starts_with("evt");
  return n;
}

// Members are public: the cases of the broken packages use them.
class EsquemasTest : public ::testing::Test {
 public:
  // Runs the host binary once and waits for it. Each call is a new process, so an install is
  // visible to the next call only through the folders under `work_`. Home, data, settings and
  // cache all point there, which keeps the machine's own installation out of the results.
  RunResult Agente(const std::vector<std::string>& args) {
    RunOptions o;
    o.args = args;
    o.cwd = work_.str();
    o.env = {{"HOME", (work_.path() / "home").string()},
             {"XDG_DATA_HOME", (work_.path() / "xdg").string()},
             {"ORVO_DATA_DIR", (work_.path() / "dados").string()},
             {"ORVO_SETTINGS", (work_.path() / "sem-configuracao.json").string()},
             {"XDG_CACHE_HOME", (work_.path() / "cache").string()}};
    // An ORVO_USER_SCHEMAS_DIR inherited from the shell could move the install away from the
    // folder Usuario() looks in.
    o.unset_env = {"ORVO_USER_SCHEMAS_DIR", "ORVO_LOG_DIR", "ORVO_STATE_DIR"};
    o.timeout = std::chrono::seconds(120);
    return testing::Run(testing::HostBinary(), o);
  }

  // ZipDe packs the files of `pasta` below `prefixo` into a zip file.
  fs::path ZipDe(const fs::path& pasta, const std::string& prefixo, const std::string& nome) {
    std::vector<testing::ZipEntry> entradas;
    // `prefixo` is joined to the names as it is, so it must end in a slash:
    // "esquemas_v_S_01_03_00/" gives "esquemas_v_S_01_03_00/tipos.xsd". An empty one puts the
    // files at the root and adds no folder entry.
    if (!prefixo.empty()) entradas.push_back({prefixo, "", testing::ZipEntry::kFolder});
    for (const auto& e : fs::directory_iterator(pasta)) {
      entradas.push_back({prefixo + e.path().filename().string(), testing::ReadFile(e.path())});
    }
    return work_.Write(nome, testing::MakeZip(entradas));
  }

  // Copia copies some files of a published layout into a new package folder.
  fs::path Pacote(const std::string& nome, const std::string& versao, const std::vector<std::string>& arquivos) {
    const fs::path pasta = work_.path() / "pacotes" / nome;
    fs::create_directories(pasta);
    // copy_file throws when the target exists, so two packages of one test need different names
    // unless their files differ.
    for (const std::string& a : arquivos) fs::copy_file(Oficiais() / versao / a, pasta / a);
    return pasta;
  }

  // Follows from the XDG_DATA_HOME set in Agente; the two must change together.
  fs::path Usuario() const { return work_.path() / "xdg" / "native.app.orvo" / "Schemas"; }

  // googletest builds a new fixture for each test, so each one starts with no schemas installed.
  TempDir work_;
};

TEST_F(EsquemasTest, InstallsBothLayoutsSideBySideFromAFolderAndFromAZip) {
  // Listing before any install is not an error: it exits with 0 and still names both layouts.
  const RunResult vazio = Agente({"esquemas"});
  ASSERT_EQ(vazio.exit_code, 0) << vazio.err;
  EXPECT_NE(vazio.out.find("Leiaute v_S_01_02_00: nenhum schema encontrado\n"), std::string::npos) << vazio.out;
  EXPECT_NE(vazio.out.find("Leiaute v_S_01_03_00: nenhum schema encontrado\n"), std::string::npos) << vazio.out;

  // S-1.2 from the folder as published.
  const fs::path s12 = Oficiais() / "v_S_01_02_00";
  RunResult r = Agente({"esquemas", "instalar", s12.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The counts come from the fixture folder itself, so adding a schema there needs no edit here.
  // The first counts all files, the second only the event schemas.
  EXPECT_EQ(r.out, "Leiaute v_S_01_02_00 instalado em " + (Usuario() / "v_S_01_02_00").string() + ": " +
                       std::to_string(Arquivos(s12, false)) + " arquivos, " + std::to_string(Arquivos(s12, true)) +
                       " schemas de evento\n");

  // S-1.3 from a zip holding the package one folder down.
  const fs::path s13 = Oficiais() / "v_S_01_03_00";
  const fs::path zip = ZipDe(s13, "esquemas_v_S_01_03_00/", "pacote S-1.3.zip");
  r = Agente({"esquemas", "instalar", zip.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Leiaute v_S_01_03_00 instalado em " + (Usuario() / "v_S_01_03_00").string() + ": " +
                       std::to_string(Arquivos(s13, false)) + " arquivos, " + std::to_string(Arquivos(s13, true)) +
                       " schemas de evento\n");

  // Each layout byte for byte, with its own tipos.xsd.
  for (const fs::path& origem : {s12, s13}) {
    SCOPED_TRACE(origem.filename().string());
    const fs::path destino = Usuario() / origem.filename();
    // Equal counts catch extra files in the destination, which the loop below can't see because it
    // walks only the source.
    EXPECT_EQ(Arquivos(destino, false), Arquivos(origem, false));
    for (const auto& e : fs::directory_iterator(origem)) {
      EXPECT_EQ(testing::ReadFile(destino / e.path().filename()), testing::ReadFile(e.path())) << e.path();
    }
  }

  r = Agente({"esquemas"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* versao : {"v_S_01_02_00", "v_S_01_03_00"}) {
    // The same number stands on both sides of "de", so a single sent event type without a schema
    // breaks the match.
    const std::string n = std::to_string(TiposEnviados(versao).size());
    EXPECT_NE(r.out.find(std::string("Leiaute ") + versao + ": " + n + " de " + n +
                         " tipos de evento com schema\n  em " + Usuario().string() + "\n"),
              std::string::npos)
        << r.out;
  }

  // Installing a layout again replaces it whole.
  fs::remove(Usuario() / "v_S_01_03_00" / "evtRemun.xsd");
  // Together with the removed evtRemun.xsd this tells replacing from merging: copying over the old
  // folder would bring evtRemun.xsd back but leave sobra.xsd in place.
  testing::WriteFile(Usuario() / "v_S_01_03_00" / "sobra.xsd", "<x/>");
  r = Agente({"esquemas", "instalar", zip.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("(substituiu o anterior)"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(Usuario() / "v_S_01_03_00" / "evtRemun.xsd"));
  EXPECT_FALSE(fs::exists(Usuario() / "v_S_01_03_00" / "sobra.xsd"));
  // The 2 stands for the two layout folders, listed along with their files. A working folder left
  // beside them would raise the count.
  EXPECT_EQ(testing::Tree(Usuario()).size(), Arquivos(s12, false) + Arquivos(s13, false) + 2) << "no leftovers";
}

TEST_F(EsquemasTest, BrokenPackagesAreRefusedAndNothingChanges) {
  ASSERT_EQ(Agente({"esquemas", "instalar", (Oficiais() / "v_S_01_03_00").string()}).exit_code, 0);
  // Taken once, after a good install, so each refusal is checked against a set that has something
  // to lose.
  const std::vector<std::string> antes = testing::Tree(Usuario());

  const std::string ns_admissao = "http://www.esocial.gov.br/schema/evt/evtAdmissao/v_S_01_02_00";
  struct Caso {
    const char* nome;
    // Builds the package when the loop reaches the case, since it needs the running fixture's
    // folders.
    std::function<fs::path(EsquemasTest&)> pacote;
    std::string motivo;  // the reason, or its start when `so_inicio`
    // Set where the reason ends in detail this table does not fix, such as a parser's message.
    bool so_inicio = false;
  };
  const Caso kCasos[] = {
      {"layouts mixed",
       [](EsquemasTest& t) {
         const fs::path p =
             t.Pacote("misto", "v_S_01_02_00", {"evtAdmissao.xsd", "tipos.xsd", "xmldsig-core-schema.xsd"});
         // The expected reason names each layout with one file that belongs to it, evtAdmissao.xsd
         // for the first and evtDeslig.xsd for the second.
         fs::copy_file(Oficiais() / "v_S_01_03_00" / "evtDeslig.xsd", p / "evtDeslig.xsd");
         return p;
       },
       "o pacote mistura leiautes: v_S_01_02_00 (evtAdmissao.xsd) e v_S_01_03_00 (evtDeslig.xsd)"},
      {"the communication package", [](EsquemasTest&) { return Oficiais() / "comunicacao"; },
       "ConsultaLoteEventos-v1_0_0.xsd: não é schema de evento do eSocial (namespace "
       "http://www.esocial.gov.br/schema/lote/eventos/envio/consulta/retornoProcessamento/v1_0_0)"},
      {"a schema that does not compile (its types missing)",
       [](EsquemasTest& t) {
         // Only tipos.xsd is left out, so evtAdmissao.xsd itself is intact and fails just for the
         // types it can't find.
         return t.Pacote("sem-tipos", "v_S_01_02_00", {"evtAdmissao.xsd", "xmldsig-core-schema.xsd"});
       },
       "evtAdmissao.xsd: Erro: Schema inválido --> ", true},
      {"a file named for another event",
       [](EsquemasTest& t) {
         const fs::path p = t.Pacote("trocado", "v_S_01_02_00", {"tipos.xsd", "xmldsig-core-schema.xsd"});
         // The content still declares evtAdmissao; only the name changes. The reason must give
         // both the file's name and the event found inside.
         fs::copy_file(Oficiais() / "v_S_01_02_00" / "evtAdmissao.xsd", p / "evtDeslig.xsd");
         return p;
       },
       "evtDeslig.xsd: o arquivo declara o evento evtAdmissao (namespace " + ns_admissao + ")"},
      {"a file that is not XML",
       [](EsquemasTest& t) {
         const fs::path p = t.Pacote("quebrado", "v_S_01_02_00", {"tipos.xsd", "xmldsig-core-schema.xsd"});
         testing::WriteFile(p / "evtAdmissao.xsd", "<xs:schema");
         return p;
       },
       "evtAdmissao.xsd: XML inválido --> ", true},
      {"XML that is not a schema",
       [](EsquemasTest& t) {
         const fs::path p = t.Pacote("nao-schema", "v_S_01_02_00", {"tipos.xsd"});
         // Well-formed, unlike the case above, so it gets past the XML parser and is refused for
         // its root element.
         testing::WriteFile(p / "evtAdmissao.xsd", "<eSocial/>");
         return p;
       },
       "evtAdmissao.xsd: não é um schema XSD"},
      {"no event schema", [](EsquemasTest& t) { return t.Pacote("so-tipos", "v_S_01_02_00", {"tipos.xsd"}); },
       "o pacote não tem schema de evento do eSocial"},
      {"no XSD file",
       [](EsquemasTest& t) {
         // The folder exists and holds a file, so the refusal is about the lack of XSD files and
         // not about a missing or empty package.
         testing::WriteFile(t.work_.path() / "pacotes" / "vazio" / "leia-me.txt", "nada");
         return t.work_.path() / "pacotes" / "vazio";
       },
       "o pacote não tem arquivos XSD (nem na raiz nem numa pasta abaixo dela)"},
      {"XSD files in two folders",
       [](EsquemasTest& t) {
         const fs::path raiz = t.work_.path() / "pacotes" / "dois";
         // fs::copy creates "a" and "b" but not their parent, so `raiz` has to exist first. Both
         // copies are of the same layout, which keeps the mixed-layouts reason out of this case.
         fs::create_directories(raiz);
         fs::copy(Oficiais() / "v_S_01_02_00", raiz / "a");
         fs::copy(Oficiais() / "v_S_01_02_00", raiz / "b");
         return raiz;
       },
       "o pacote tem arquivos XSD em mais de uma pasta (a, b); um pacote é um leiaute só"},
      {"not a zip", [](EsquemasTest& t) { return t.work_.Write("pacote.zip", "isto não é zip"); },
       "não é um arquivo zip legível: ", true},
      {"missing", [](EsquemasTest& t) { return t.work_.path() / "nao-existe.zip"; }, "não existe: ", true},
  };
  for (const Caso& c : kCasos) {
    SCOPED_TRACE(c.nome);
    const fs::path pacote = c.pacote(*this);
    const RunResult r = Agente({"esquemas", "instalar", pacote.string()});
    // A refused package exits with 1; wrong usage exits with 2, as the next test checks.
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    const std::string inicio = "Pacote recusado (" + pacote.string() + "): ";
    const std::string fim = "\nNada foi instalado.\n";
    // These two checks must stop the test, because the substr below relies on both texts being
    // there. They can't overlap: the first ends in a space and the last starts with a line break.
    ASSERT_EQ(r.err.rfind(inicio, 0), 0u) << r.err;
    ASSERT_TRUE(r.err.ends_with(fim)) << r.err;
    // What remains between the fixed start and end is the reason alone, without the package path,
    // which changes with the temporary folder.
    const std::string motivo = r.err.substr(inicio.size(), r.err.size() - inicio.size() - fim.size());
    if (c.so_inicio) {
      EXPECT_EQ(motivo.rfind(c.motivo, 0), 0u) << motivo;
    } else {
      EXPECT_EQ(motivo, c.motivo);
    }
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testing::Tree(Usuario()), antes) << "the installed set changed";
  }
}

TEST_F(EsquemasTest, AFolderGivenReceivesThePackageAndUsageErrorsAreNamed) {
  // Neither "outra" nor "Schemas" exists yet, so the install has to create both.
  const fs::path destino = work_.path() / "outra" / "Schemas";
  RunResult r = Agente({"esquemas", "instalar", (Oficiais() / "v_S_01_03_00").string(), "--pasta", destino.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(destino / "v_S_01_03_00" / "evtConsolidContProc.xsd"));
  // The given folder takes the place of the user's folder, which is not even created.
  EXPECT_FALSE(fs::exists(Usuario()));

  const std::string uso =
      "uso: native.app.orvo esquemas [--pasta PASTA]\n"
      "     native.app.orvo esquemas instalar PACOTE.zip|PASTA [--pasta PASTA]\n";
  // One case each for a missing package, an unknown subcommand and an unknown option. All three
  // must print the same usage text on the error stream, and nothing else there.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"esquemas", "instalar"}, {"esquemas", "remover", "x"}, {"esquemas", "--tudo"}}) {
    SCOPED_TRACE(args.back());
    r = Agente(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, uso);
  }
  r = Agente({"--help"});
  // Help goes to standard output and covers more than this command, so only its line is looked
  // for.
  EXPECT_NE(r.out.find("native.app.orvo esquemas [instalar PACOTE.zip|PASTA] [--pasta PASTA]"), std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace orvo
