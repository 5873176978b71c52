// Where an event's schema is found: the flat name, then the layout's
// folder, in the program's Schemas and then the user's, names compared
// without regard to case; and what is reported per layout.
#include "esocial/schemas_esocial.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/path_text.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Writes small schema files below a temporary folder and checks which of them the lookup functions
// choose. The fixture names two search folders, "prog" and then "user", and the tests pass them in
// that order to LocalizarSchema, ArquivoSchemaEvento and SituacaoLeiautes. Where letter case may
// differ, results are compared by MesmoArquivo, which asks the file system whether two paths reach
// one file and gives false when that cannot be answered, as when neither exists. Paths of files
// that are absent are therefore compared as text.
bool MesmoArquivo(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(PathFromUtf8(a), PathFromUtf8(b), ec);
}

class SchemasEsocialTest : public ::testing::Test {
 protected:
  // Cria writes an (empty-schema) file at each path below the work folder.
  void Cria(const std::vector<std::string>& arquivos) {
    for (const std::string& a : arquivos) dir_.Write(a, "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>");
  }
  std::vector<std::string> Pastas() const { return {Em("prog"), Em("user")}; }
  // make_preferred turns the slashes of relativo into the platform's own separator, so that the
  // text can equal a path built by the functions under test.
  std::string Em(const std::string& relativo) const {
    return Utf8FromPath((dir_.path() / PathFromUtf8(relativo)).make_preferred());
  }

  TempDir dir_;
};

TEST_F(SchemasEsocialTest, LookupOrder) {
  struct Caso {
    const char* nome;
    std::vector<std::string> arquivos;
    std::string esperado;  // relative to the work folder; empty: not found
  };
  const Caso kCasos[] = {
      {"flat name in the program folder first",
       {"prog/evtAdmissao-v_S_01_03_00.xsd", "prog/v_S_01_03_00/evtAdmissao.xsd", "user/evtAdmissao-v_S_01_03_00.xsd"},
       "prog/evtAdmissao-v_S_01_03_00.xsd"},
      {"then the layout folder of the program folder",
       {"prog/v_S_01_03_00/evtAdmissao.xsd", "user/evtAdmissao-v_S_01_03_00.xsd"},
       "prog/v_S_01_03_00/evtAdmissao.xsd"},
      {"then the user's flat name",
       {"user/evtAdmissao-v_S_01_03_00.xsd", "user/v_S_01_03_00/evtAdmissao.xsd"},
       "user/evtAdmissao-v_S_01_03_00.xsd"},
      {"then the user's layout folder", {"user/v_S_01_03_00/evtAdmissao.xsd"}, "user/v_S_01_03_00/evtAdmissao.xsd"},
      {"another layout's files do not serve",
       {"prog/evtAdmissao-v_S_01_02_00.xsd", "prog/v_S_01_02_00/evtAdmissao.xsd"},
       ""},
      {"file name in another case", {"user/v_S_01_03_00/EVTADMISSAO.XSD"}, "user/v_S_01_03_00/EVTADMISSAO.XSD"},
      {"folder name in another case", {"prog/V_S_01_03_00/evtAdmissao.xsd"}, "prog/V_S_01_03_00/evtAdmissao.xsd"},
      {"flat name in another case", {"prog/EvtAdmissao-V_S_01_03_00.Xsd"}, "prog/EvtAdmissao-V_S_01_03_00.Xsd"},
      {"a folder with the schema's name is no schema", {"prog/evtAdmissao-v_S_01_03_00.xsd/x"}, ""},
  };
  for (const Caso& c : kCasos) {
    SCOPED_TRACE(c.nome);
    // The cases share one dir_, so both folders are emptied before each. Otherwise the flat file
    // of the first case would still be found first in the second. Removing a folder that does not
    // exist is not an error, which covers the first pass.
    fs::remove_all(dir_.path() / "prog");
    fs::remove_all(dir_.path() / "user");
    Cria(c.arquivos);
    const std::optional<std::string> achado = LocalizarSchema(Pastas(), "evtAdmissao", "v_S_01_03_00");
    if (c.esperado.empty()) {
      EXPECT_EQ(achado, std::nullopt);
    } else {
      // The same file (a file system that ignores case may give the name
      // as asked for).
      ASSERT_TRUE(achado.has_value());
      EXPECT_TRUE(MesmoArquivo(*achado, Em(c.esperado))) << *achado;
    }
  }
}

TEST_F(SchemasEsocialTest, MissingSchemaIsNamedByItsFlatNameInTheProgramFolder) {
  // No file has been written yet, so the result is only the path where the schema would be looked
  // for first, and it is compared as text.
  EXPECT_EQ(ArquivoSchemaEvento(Pastas(), EsocialSchema::schevtReabreEvper, "v_S_01_03_00"),
            Em("prog/evtReabreEvper-v_S_01_03_00.xsd"));
  // The file is spelled evtReabreEvPer while the path expected above has evtReabreEvper, so
  // finding it here needs the comparison without case.
  Cria({"user/v_S_01_03_00/evtReabreEvPer.xsd"});
  EXPECT_TRUE(MesmoArquivo(ArquivoSchemaEvento(Pastas(), EsocialSchema::schevtReabreEvper, "v_S_01_03_00"),
                           Em("user/v_S_01_03_00/evtReabreEvPer.xsd")));
}

TEST_F(SchemasEsocialTest, FoldersAreTheProgramsThenTheUsers) {
  testing::ScopedEnv env{{"ORVO_USER_SCHEMAS_DIR", Em("user")}};
  // The argument ends in a separator and the expected folder does not, so the function has to drop
  // it. The second folder comes from ORVO_USER_SCHEMAS_DIR.
  EXPECT_EQ(PastasSchemas(Em("prog") + std::string(1, static_cast<char>(fs::path::preferred_separator))), Pastas());
  // One folder for both: searched once.
  EXPECT_EQ(PastasSchemas(Em("user")), std::vector<std::string>{Em("user")});
}

TEST_F(SchemasEsocialTest, LayoutsAreReportedWithWhereAndWhatIsMissing) {
  std::vector<std::string> s12;
  for (const RegistroTipoEvento& r : TiposEnviados("v_S_01_02_00")) {
    // S-2200 alone gets no file, which makes it the one missing type and the total one more than
    // s12.size().
    if (r.tipo_evento != TipoEvento::teS2200) {
      s12.push_back("prog/" + std::string(NomeEventoSchema(r.schema)) + "-v_S_01_02_00.xsd");
    }
  }
  Cria(s12);
  // The v_S_01_03_00 files are split between the two folders, so both must be reported for that
  // layout. They cover one event type each, hence the total less 2 for the missing ones.
  Cria({"user/v_S_01_03_00/evtAdmissao.xsd", "prog/v_S_01_03_00/evtDeslig.xsd", "user/v_S_01_04_00/evtRemun.xsd"});

  const std::vector<SituacaoLeiaute> leiautes = SituacaoLeiautes(Pastas());
  // Fatal on a wrong size, because the lines below index up to leiautes[2].
  ASSERT_EQ(leiautes.size(), 3u);
  EXPECT_EQ(leiautes[0].versao, "v_S_01_02_00");
  EXPECT_EQ(leiautes[0].pastas, std::vector<std::string>{Em("prog")});
  EXPECT_EQ(leiautes[0].ausentes, std::vector<std::string>{"S-2200"});
  EXPECT_EQ(leiautes[0].total, s12.size() + 1);

  EXPECT_EQ(leiautes[1].versao, "v_S_01_03_00");
  EXPECT_EQ(leiautes[1].pastas, Pastas());
  EXPECT_EQ(leiautes[1].total, TiposEnviados("v_S_01_03_00").size());
  EXPECT_EQ(leiautes[1].ausentes.size(), leiautes[1].total - 2);
  EXPECT_NE(std::find(leiautes[1].ausentes.begin(), leiautes[1].ausentes.end(), "S-2555"), leiautes[1].ausentes.end());
  EXPECT_FALSE(leiautes[1].Completo());

  // A layout folder the table does not know is reported with the newest
  // layout's event types.
  EXPECT_EQ(leiautes[2].versao, "v_S_01_04_00");
  EXPECT_EQ(leiautes[2].pastas, std::vector<std::string>{Em("user")});
  EXPECT_EQ(leiautes[2].total, leiautes[1].total);

  // S-2555 is sent in S-1.3 only.
  const auto tem_s2555 = [](std::string_view versao) {
    for (const RegistroTipoEvento& r : TiposEnviados(versao)) {
      if (r.tipo_evento == TipoEvento::teS2555) return true;
    }
    return false;
  };
  EXPECT_FALSE(tem_s2555("v_S_01_02_00"));
  EXPECT_TRUE(tem_s2555("v_S_01_03_00"));
}

}  // namespace
}  // namespace orvo
