// Event loading against eSocial's published schemas of layouts S-1.2 and
// S-1.3 (tests/fixtures/esocial-schemas): each event validated against the
// schema of its own layout, read from its namespace; S-1.2 installed under
// the flat names of the program's Schemas folder, S-1.3 as published in the
// user's Schemas folder. Every signature is checked by xmlsec1 and every
// signed event by xmllint against its published schema.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "esocial/esocial_engine.h"
#include "esocial/esocial_fixture.h"
#include "esocial/eventos.h"
#include "support/environment.h"
#include "support/temp_dir.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using testing::Empregador;
using testing::EventoId;
using testing::EventoOficial;
using testing::kEmpregadorAlfanumerico;
using testing::kEmpregadorNumerico;

constexpr char kS12[] = "v_S_01_02_00";
constexpr char kS13[] = "v_S_01_03_00";

class LeiautesOficiaisTest : public testing::EngineTeste {
 protected:
  void SetUp() override {
    testing::CopiarLeiauteOficial(dir_.path() / "Schemas", kS12, true);
    testing::CopiarLeiauteOficial(usuario_, kS13, false);
  }

  // Engine for `empregador`, with the certificate of the suite.
  std::unique_ptr<EsocialEngine> Engine(const Empregador& empregador) {
    auto engine = std::make_unique<EsocialEngine>();
    const fs::path pfx = dir_.Write("cert.pfx", pki_->Pkcs12(*cert_, "senha123"));
    testing::ConfigurarEngineTeste(*engine, dir_.path(), pfx, "senha123", empregador.raiz);
    return engine;
  }

  // Carregar loads one event as the commands hand it over (a UTF-8 stream).
  static void Carregar(EsocialEngine& engine, const std::string& xml) {
    std::istringstream stream(xml);
    engine.eventos().LoadFromStream(stream);
  }

  std::string Ca() const { return pki_->ca().CertPem(); }

  fs::path usuario_ = dir_.path() / "usuario" / "Schemas";
  testing::ScopedEnv env_{{"ORVO_USER_SCHEMAS_DIR", usuario_.string()}};
};

struct Evento {
  const char* elemento;
  const char* codigo;
  const char* versao;
};

// Every event of the fixtures in both layouts; S-2555 exists in S-1.3 only.
const Evento kEventos[] = {
    {"evtInfoEmpregador", "S-1000", kS12},
    {"evtAdmissao", "S-2200", kS12},
    {"evtRemun", "S-1200", kS12},
    {"evtDeslig", "S-2299", kS12},
    {"evtExclusao", "S-3000", kS12},
    {"evtInfoEmpregador", "S-1000", kS13},
    {"evtAdmissao", "S-2200", kS13},
    {"evtRemun", "S-1200", kS13},
    {"evtDeslig", "S-2299", kS13},
    {"evtExclusao", "S-3000", kS13},
    {"evtConsolidContProc", "S-2555", kS13},
};

TEST_F(LeiautesOficiaisTest, BothLayoutsInOneBatchEachAgainstItsOwnSchema) {
  struct Caso {
    const Empregador& empregador;
    bool so_s13;  // an alphanumeric CNPJ exists in S-1.3 only
  };
  for (const Caso& caso : {Caso{kEmpregadorNumerico, false}, Caso{kEmpregadorAlfanumerico, true}}) {
    SCOPED_TRACE(caso.empregador.cnpj);
    auto engine = Engine(caso.empregador);
    std::map<std::string, std::pair<const Evento*, std::string>> esperados;  // Id -> event, its unsigned text
    int sequencia = 0;
    for (const Evento& e : kEventos) {
      if (caso.so_s13 && std::string(e.versao) == kS12) continue;
      const std::string id = EventoId(caso.empregador.raiz, ++sequencia);
      const std::string xml = EventoOficial(e.elemento, e.versao, id, caso.empregador);
      ASSERT_NO_THROW(Carregar(*engine, xml)) << e.elemento << " " << e.versao;
      esperados[id] = {&e, xml};
    }

    const auto& gerados = engine->eventos().Gerados();
    ASSERT_EQ(gerados.size(), esperados.size());
    for (const GeradosCollectionItem& g : gerados) {
      const std::string id = "ID" + g.id_evento;
      SCOPED_TRACE(id);
      ASSERT_EQ(esperados.count(id), 1u);
      const Evento& e = *esperados[id].first;
      EXPECT_EQ(TipoEventoToStr(g.tipo_evento), e.codigo);
      EXPECT_EQ(testing::VerificarComXmlsec(g.XML(), Ca()), "");
      EXPECT_EQ(testing::ValidarComXmllint(g.XML(),
                                           testing::SchemasOficiais() / e.versao / (std::string(e.elemento) + ".xsd")),
                "");
      // The file is named after the whole Id, letters kept, in the
      // employer's folder named after its root, letters kept.
      const fs::path arquivo = g.path_nome + ".xml";
      EXPECT_EQ(arquivo.parent_path(), dir_.path() / "Docs" / caso.empregador.raiz);
      EXPECT_EQ(arquivo.filename().string().rfind(id.substr(2) + "-" + e.codigo + "-", 0), 0u) << arquivo;
      EXPECT_TRUE(fs::exists(arquivo));
    }
  }
}

TEST_F(LeiautesOficiaisTest, InvalidEventsFailWithTheValidatorsText) {
  auto engine = Engine(kEmpregadorNumerico);
  const std::string id = EventoId(kEmpregadorNumerico.raiz, 90);
  struct Caso {
    const char* nome;
    const char* elemento;
    const char* versao;
    std::string de, para;  // the change made to the valid event
    std::string erro;      // the validator's text after the schema's name
  };
  const std::string ns13 = "{http://www.esocial.gov.br/schema/evt/evtAdmissao/v_S_01_03_00}";
  const std::string ns12 = "{http://www.esocial.gov.br/schema/evt/evtDeslig/v_S_01_02_00}";
  const Caso kCasos[] = {
      {"CPF with ten digits", "evtAdmissao", kS13, "<cpfTrab>52998224725</cpfTrab>", "<cpfTrab>5299822472</cpfTrab>",
       " --> 1839 - Element '" + ns13 +
           "cpfTrab': [facet 'pattern'] The value '5299822472' is not accepted by the pattern '\\d{11}'.\n"},
      {"a required element missing", "evtDeslig", kS12, "<indPagtoAPI>N</indPagtoAPI>", "",
       " --> 1871 - Element '" + ns12 + "pensAlim': This element is not expected. Expected is one of ( " + ns12 +
           "dtAvPrv, " + ns12 + "indPagtoAPI ).\n"},
      {"an alphanumeric root in S-1.2", "evtDeslig", kS12, "<nrInsc>11222333</nrInsc>", "<nrInsc>AB12CD34</nrInsc>",
       " --> 1839 - Element '" + ns12 +
           "nrInsc': [facet 'pattern'] The value 'AB12CD34' is not accepted by the pattern "
           "'\\d{8}|\\d{11}|\\d{14}'.\n"},
      {"lower-case letters in an S-1.3 root", "evtAdmissao", kS13, "<nrInsc>11222333</nrInsc>",
       "<nrInsc>ab12cd34</nrInsc>",
       " --> 1839 - Element '" + ns13 +
           "nrInsc': [facet 'pattern'] The value 'ab12cd34' is not accepted by the pattern "
           "'[A-Z0-9]{8}|\\d{11}|[A-Z0-9]{12}\\d{2}'.\n"},
  };
  for (const Caso& c : kCasos) {
    SCOPED_TRACE(c.nome);
    std::string xml = EventoOficial(c.elemento, c.versao, id, kEmpregadorNumerico);
    const std::size_t p = xml.find(c.de);
    ASSERT_NE(p, std::string::npos);
    xml.replace(p, c.de.size(), c.para);
    engine->eventos().Clear();
    try {
      Carregar(*engine, xml);
      ADD_FAILURE() << "no error";
    } catch (const EsocialException& e) {
      EXPECT_EQ(std::string(e.what()), "Falha na validação dos dados do evento: " + std::string(c.elemento) + "-" +
                                           c.versao + "\r\n\r\n" + c.erro);
    }
  }
}

TEST_F(LeiautesOficiaisTest, ALayoutWithoutSchemasNamesTheMissingFile) {
  fs::remove_all(usuario_ / kS13);
  auto engine = Engine(kEmpregadorNumerico);
  const std::string id = EventoId(kEmpregadorNumerico.raiz, 91);
  try {
    Carregar(*engine, EventoOficial("evtAdmissao", kS13, id, kEmpregadorNumerico));
    ADD_FAILURE() << "no error";
  } catch (const EngineException& e) {
    const fs::path plano = dir_.path() / "Schemas" / "evtAdmissao-v_S_01_03_00.xsd";
    EXPECT_EQ(std::string(e.what()), "Arquivo \r\n" + plano.string() + "\r\nNão encontrado");
  }
  // The S-1.2 event of the same batch still validates.
  EXPECT_NO_THROW(Carregar(
      *engine, EventoOficial("evtAdmissao", kS12, EventoId(kEmpregadorNumerico.raiz, 92), kEmpregadorNumerico)));
}

// S-1298's schema is named with a lower-case "p" in the table, the file
// with a capital one: found either way, in both forms of installation.
TEST_F(LeiautesOficiaisTest, SchemaFileNamesMatchWithoutRegardToCase) {
  EXPECT_TRUE(fs::exists(usuario_ / kS13 / "evtReabreEvPer.xsd"));
  EXPECT_FALSE(fs::exists(usuario_ / kS13 / "evtReabreEvper.xsd"));
  auto engine = Engine(kEmpregadorNumerico);
  for (const char* versao : {kS12, kS13}) {
    SCOPED_TRACE(versao);
    const std::string id = EventoId(kEmpregadorNumerico.raiz, std::string(versao) == kS12 ? 93 : 94);
    const std::string xml = "<eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/evtReabreEvPer/" +
                            std::string(versao) + "\"><evtReabreEvPer Id=\"" + id +
                            "\"><ideEvento><indApuracao>1</indApuracao><perApur>2026-11</perApur><tpAmb>1</tpAmb>"
                            "<procEmi>1</procEmi><verProc>RH-2026.12</verProc></ideEvento><ideEmpregador>"
                            "<tpInsc>1</tpInsc><nrInsc>11222333</nrInsc></ideEmpregador></evtReabreEvPer></eSocial>";
    EXPECT_NO_THROW(Carregar(*engine, xml));
  }
}

}  // namespace
}  // namespace orvo
