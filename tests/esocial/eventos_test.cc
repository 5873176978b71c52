// Event loading end to end inside the engine: real signatures with a test
// certificate from a PKCS#12 file, real schema validation, real event files,
// and every signature checked by xmlsec1.
#include "esocial/eventos.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "esocial/esocial_engine.h"
#include "esocial/esocial_fixture.h"
#include "platform/code_page.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using testing::EventoId;
using testing::EventoXml;

// Must equal the employer PrepararEngine configures, as it is also the folder name under Docs.
const char kRaiz[] = "11222333";

// Gives each test a new engine over a new folder, so event counts and file names start from
// nothing. Tests load through eventos() and then compare what the engine lists with what lies on
// disk.
class EventosTest : public testing::EngineTeste {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<EsocialEngine>();
    // An event that gets as far as validation needs its element in this list; without a schema the
    // load throws.
    PrepararEngine(*engine_, {"evtInfoEmpregador", "evtAdmissao", "evtDeslig", "evtTabRubrica"});
  }

  Eventos& eventos() { return engine_->eventos(); }
  fs::path Pasta() const { return dir_.path() / "Docs" / kRaiz; }
  // Sorted because directory iteration has no defined order. A missing folder counts as no files,
  // so tests that expect nothing written work even when Docs was never created.
  std::vector<std::string> Arquivos() const {
    std::vector<std::string> names;
    if (!fs::exists(Pasta())) return names;
    for (const auto& e : fs::directory_iterator(Pasta())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Ca() const { return pki_->ca().CertPem(); }

  std::unique_ptr<EsocialEngine> engine_;
};

TEST_F(EventosTest, BatchDocumentWithThreeEvents) {
  const std::string id1 = EventoId(kRaiz, 1), id2 = EventoId(kRaiz, 2), id3 = EventoId(kRaiz, 3);
  // Events stand in the order S-2200, S-1000, S-2299, two of them separated by line breaks and
  // spaces and the last following directly. Splitting must depend neither on that whitespace nor
  // on the order.
  const std::string lote =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><eSocial "
      "xmlns=\"http://www.esocial.gov.br/schema/lote/eventos/envio/v1_1_1\">"
      "<envioLoteEventos grupo=\"1\"><ideEmpregador><tpInsc>1</tpInsc><nrInsc>11222333</nrInsc></ideEmpregador>"
      "<eventos>\r\n  <evento Id=\"" +
      id1 + "\">" + EventoXml("evtAdmissao", id1) +
      "</evento>\r\n"
      "  <evento Id=\"" +
      id2 + "\">" + EventoXml("evtInfoEmpregador", id2) +
      "</evento>"
      "<evento Id=\"" +
      id3 + "\">" + EventoXml("evtDeslig", id3) + "</evento></eventos></envioLoteEventos></eSocial>";
  EXPECT_TRUE(eventos().LoadFromString(lote));
  ASSERT_EQ(eventos().Gerados().size(), 3u);
  EXPECT_EQ(eventos().Count(), 3u);
  // Container order, not load order.
  EXPECT_EQ(eventos().Gerados()[0].tipo_evento, TipoEvento::teS1000);
  EXPECT_EQ(eventos().Gerados()[1].tipo_evento, TipoEvento::teS2200);
  EXPECT_EQ(eventos().Gerados()[2].tipo_evento, TipoEvento::teS2299);
  // A file is named by the Id without its "ID", the event code and the position within that type.
  // Sequence 1 gives 1112223330000002026121312000000001-S-2200-0.xml.
  std::vector<std::string> esperados{id2.substr(2) + "-S-1000-0.xml", id1.substr(2) + "-S-2200-0.xml",
                                     id3.substr(2) + "-S-2299-0.xml"};
  // The names are listed above in container order, but Arquivos() sorts by name, which here means
  // by sequence number.
  std::sort(esperados.begin(), esperados.end());
  EXPECT_EQ(Arquivos(), esperados);
  for (const auto& g : eventos().Gerados()) {
    SCOPED_TRACE(g.path_nome);
    EXPECT_EQ("ID" + g.id_evento, g.evento->Id());
    // path_nome carries no extension. The file is the signed text plus one line end; the next
    // check shows the text itself has no line breaks, so that one is the only one.
    EXPECT_EQ(testing::ReadFile(g.path_nome + ".xml"), g.XML() + "\r\n");
    EXPECT_EQ(g.XML().find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(testing::VerificarComXmlsec(g.XML(), Ca()), "");
  }
}

TEST_F(EventosTest, EventsLoadedOneByOneAreListedInContainerOrder) {
  const std::string a = EventoId(kRaiz, 10), b = EventoId(kRaiz, 11), c = EventoId(kRaiz, 12);
  eventos().LoadFromString(EventoXml("evtAdmissao", a));
  ASSERT_EQ(eventos().Gerados().size(), 1u);
  eventos().LoadFromString(EventoXml("evtAdmissao", b));
  eventos().LoadFromString(EventoXml("evtInfoEmpregador", c));
  // Three entries, not more: each load builds the list anew instead of appending the earlier
  // events again.
  ASSERT_EQ(eventos().Gerados().size(), 3u);
  const auto& g = eventos().Gerados();
  // The event loaded last comes first, as S-1000 precedes S-2200. The final number counts within a
  // type, so the second S-2200 ends in -1 while the S-1000 has its own -0.
  EXPECT_EQ(fs::path(g[0].path_nome).filename(), c.substr(2) + "-S-1000-0");
  EXPECT_EQ(fs::path(g[1].path_nome).filename(), a.substr(2) + "-S-2200-0");
  EXPECT_EQ(fs::path(g[2].path_nome).filename(), b.substr(2) + "-S-2200-1");
  EXPECT_EQ(fs::path(g[0].path_nome).parent_path(), Pasta());

  eventos().Clear();
  EXPECT_EQ(eventos().Count(), 0u);
  EXPECT_TRUE(eventos().Gerados().empty());
}

TEST_F(EventosTest, SignedEventsAreKeptAsReceived) {
  struct Case {
    const char* name;
    std::string xml;
    std::string id_evento;  // expected in Gerados
    std::string arquivo;
  };
  const std::string id = EventoId(kRaiz, 20);
  // Unsigned-looking content but a Signature element in another letter case:
  // held verbatim, never validated (the schemas would refuse it).
  const std::string deslig = "<eSocial xmlns=\"x\"><evtDeslig Id=\"" + id +
                             "\"><qualquer/></evtDeslig>"
                             "<SIGNATURE>forjada</SIGNATURE></eSocial>";
  // An empty Signature element is enough for the event to count as signed. Its namespace "x"
  // matches no schema, so this load could not succeed if validation ran.
  const std::string admissao = "<eSocial xmlns=\"x\"><evtAdmissao Id=\"" + id +
                               "\"><qualquer/></evtAdmissao>"
                               "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></eSocial>";
  // Both documents carry the same Id, but only the S-2200 yields it. Without one, the name is
  // built from an empty Id, leaving "-S-2299-0.xml".
  const Case kCases[] = {
      {"no Id read: file name starts with the hyphen", deslig, "", "-S-2299-0.xml"},
      {"field-parsed type reads its Id", admissao, id.substr(2), id.substr(2) + "-S-2200-0.xml"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    eventos().Clear();
    EXPECT_TRUE(eventos().LoadFromString(c.xml));
    ASSERT_EQ(eventos().Gerados().size(), 1u);
    // Byte for byte the input, which also shows that no second signature was added.
    EXPECT_EQ(eventos().Gerados()[0].XML(), c.xml);
    EXPECT_EQ(eventos().Gerados()[0].id_evento, c.id_evento);
    EXPECT_EQ(testing::ReadFile(Pasta() / c.arquivo), c.xml + "\r\n");
  }
}

TEST_F(EventosTest, PiecesThatAreNotLoaded) {
  const std::string id = EventoId(kRaiz, 30);
  struct Case {
    const char* name;
    std::string xml;
  };
  // Each piece is refused with a false return and not an exception. No Clear() is needed between
  // cases, because a refused piece leaves the count at zero.
  const Case kCases[] = {
      {"element not in the table", EventoXml("evtTabCargo", id)},
      {"Id is not the first attribute",
       "<eSocial xmlns=\"x\"><evtAdmissao versao=\"1\" Id=\"" + id + "\"><ideEvento/></evtAdmissao></eSocial>"},
      {"closing tag in lower case", "<eSocial><evtAdmissao Id=\"" + id + "\"></evtAdmissao></esocial>"},
      {"no eSocial document", "<outro/>"},
      {"totalizer recognised but not held", EventoXml("evtBasesTrab", id)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(eventos().LoadFromString(c.xml));
    EXPECT_EQ(eventos().Count(), 0u);
    EXPECT_TRUE(Arquivos().empty());
  }
}

TEST_F(EventosTest, MissingSchemaFailsAfterSigningAndTheEventIsListedLater) {
  // Removed after SetUp wrote it, so the other three event types still validate.
  fs::remove(dir_.path() / "Schemas" / "evtDeslig-v_S_01_02_00.xsd");
  const std::string a = EventoId(kRaiz, 40), b = EventoId(kRaiz, 41);
  try {
    eventos().LoadFromString(EventoXml("evtDeslig", a));
    ADD_FAILURE() << "no error";
  } catch (const EngineException& e) {
    EXPECT_EQ(
        std::string(e.what()),
        "Arquivo \r\n" + (dir_.path() / "Schemas" / "evtDeslig-v_S_01_02_00.xsd").string() + "\r\nNão encontrado");
  }
  // The throw comes before the list is built and before any file is written, though the event
  // itself stays in its container.
  EXPECT_TRUE(eventos().Gerados().empty());
  EXPECT_TRUE(Arquivos().empty());

  // The S-2299 schema is still missing, yet this load must not throw: the event held from the
  // failed load isn't validated again, but it is listed now.
  eventos().LoadFromString(EventoXml("evtAdmissao", b));
  ASSERT_EQ(eventos().Gerados().size(), 2u);
  const GeradosCollectionItem& falhado = eventos().Gerados()[1];
  EXPECT_EQ(falhado.tipo_evento, TipoEvento::teS2299);
  EXPECT_EQ("ID" + falhado.id_evento, a);  // signed before validation failed
  EXPECT_EQ(testing::VerificarComXmlsec(falhado.XML(), Ca()), "");
}

TEST_F(EventosTest, InvalidEventRaisesTheValidationText) {
  const std::string id = EventoId(kRaiz, 50);
  // Namespace and Id are right; the one fault is trabalhador standing where the schema demands
  // ideEvento first. The failure is therefore a validation error and not a missing schema.
  const std::string sem_ide =
      "<eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/evtAdmissao/v_S_01_02_00\">"
      "<evtAdmissao Id=\"" +
      id + "\"><trabalhador/></evtAdmissao></eSocial>";
  // The setting is changed on the live engine between loads, so it has to take effect without
  // building a new one.
  for (bool completo : {true, false}) {
    SCOPED_TRACE(completo);
    engine_->Configuracoes().geral.exibir_erro_schema = completo;
    try {
      eventos().LoadFromString(sem_ide);
      ADD_FAILURE() << "no error";
    } catch (const EsocialException& e) {
      const std::string msg = e.what();
      const std::string inicio = "Falha na validação dos dados do evento: evtAdmissao-v_S_01_02_00\r\n";
      EXPECT_EQ(msg.rfind(inicio, 0), 0u) << msg;
      if (completo) {
        // The seven characters are CR, LF and the five of " --> ". What follows is the validator's
        // wording, which this test leaves open.
        EXPECT_EQ(msg.substr(inicio.size(), 7), "\r\n --> ") << msg;
      } else {
        EXPECT_EQ(msg, inicio);
      }
    }
  }
}

TEST_F(EventosTest, AccentedTextRoundTripsThroughTheEngineForm) {
  struct Caso {
    const char* nome;
    std::string entrada;  // what the stream holds
    std::string texto;    // the text, UTF-8, as signed and held
  };
  // "ação &#231;" and "Łucja Nguyễn": the second has letters Windows-1252
  // has no byte for.
  const std::string acao = "<dscRubr>a\xC3\xA7\xC3\xA3o &#231;</dscRubr>";
  const std::string exterior = "<dscRubr>\xC5\x81ucja Nguy\xE1\xBB\x85n</dscRubr>";
  // The reference &#231; comes back as the letter itself, bytes C3 A7, since the signed text holds
  // the character. In the third case "çã" is the bytes E7 E3, which is not valid UTF-8; the text
  // must still end up the same as in the first.
  const Caso kCasos[] = {
      {"UTF-8, as the commands hand it over", acao, "a\xC3\xA7\xC3\xA3o \xC3\xA7"},
      {"outside Windows-1252", exterior, "\xC5\x81ucja Nguy\xE1\xBB\x85n"},
      {"the older single-byte form is read as Windows-1252", Utf8ToCp1252(acao), "a\xC3\xA7\xC3\xA3o \xC3\xA7"},
  };
  // Each case takes its own sequence, 61 to 63, so each writes a separate file and can't pass on
  // the file of the case before.
  int sequencia = 60;
  for (const Caso& c : kCasos) {
    SCOPED_TRACE(c.nome);
    const std::string id = EventoId(kRaiz, ++sequencia);
    eventos().Clear();
    std::istringstream stream(EventoXml("evtTabRubrica", id, c.entrada));
    ASSERT_TRUE(eventos().LoadFromStream(stream));
    const GeradosCollectionItem& g = eventos().Gerados().at(0);
    // Held as the UTF-8 bytes of the signed document, written so to its file.
    EXPECT_NE(g.XML().find(c.texto), std::string::npos) << g.XML();
    EXPECT_EQ(testing::ReadFile(g.path_nome + ".xml"), g.XML() + "\r\n");
    EXPECT_EQ(testing::VerificarComXmlsec(g.XML(), Ca()), "");
  }
}

TEST_F(EventosTest, EventFilesAreWrittenOnlyWhenNewOrChanged) {
  const std::string a = EventoId(kRaiz, 70), b = EventoId(kRaiz, 71);
  eventos().LoadFromString(EventoXml("evtAdmissao", a));
  const fs::path arquivo_a = eventos().Gerados()[0].path_nome + ".xml";
  // A marker no event could produce: if the next load wrote this file again, the marker would be
  // gone.
  testing::TempDir::WriteTo(arquivo_a, "marcador");
  eventos().LoadFromString(EventoXml("evtInfoEmpregador", b));
  EXPECT_EQ(testing::ReadFile(arquivo_a), "marcador");  // not rewritten
  EXPECT_EQ(Arquivos().size(), 2u);

  // Another text for the same file name: written again.
  eventos().Clear();
  // The same Id, and a count that starts again at 0 after Clear(), lead to the same file name with
  // different content.
  eventos().LoadFromString(EventoXml("evtAdmissao", a, "<outro>1</outro>"));
  ASSERT_EQ(eventos().Gerados()[0].path_nome + ".xml", arquivo_a.string());
  EXPECT_EQ(testing::ReadFile(arquivo_a), eventos().Gerados()[0].XML() + "\r\n");
}

TEST(TextoEmLinhasCrLfTest, LinesEndWithCrLf) {
  struct Case {
    std::string in, out;
  };
  // CRLF, a lone CR and a lone LF each end one line, so "a\r\nb\rc\nd" has four. An unfinished
  // last line gets its CRLF, a finished one gets no second, and empty text stays empty.
  const Case kCases[] = {
      {"", ""}, {"a", "a\r\n"}, {"a\n", "a\r\n"}, {"a\r\nb\rc\nd", "a\r\nb\r\nc\r\nd\r\n"}, {"\n\n", "\r\n\r\n"}};
  for (const auto& c : kCases) EXPECT_EQ(TextoEmLinhasCrLf(c.in), c.out);
}

}  // namespace
}  // namespace orvo
