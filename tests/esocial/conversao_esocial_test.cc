/*
 * Pins down the event-type table, its lookups and the detection of an event's type from its XML.
 * The expected rows written out here are compared with the registered records, and those records
 * are then compared with the schema files on disk, so a change to the table has to agree with
 * both. Other tests feed small XML strings to the layout and type detectors, which read the
 * version from the event's namespace and fall back to a version given by the caller. A failed
 * lookup is expected to return an error value, not to throw.
 */
#include "esocial/conversao_esocial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/path_text.h"
#include "support/environment.h"

namespace orvo {
namespace {

using enum TipoEvento;
using enum ContainerEventos;
// Also the fallback handed to VersaoDoEvento below, so a result of kS12 there can mean either a
// parsed S-1.2 namespace or no usable one. The layout text checked beside it tells the two apart.
constexpr VersaoeSocial kS12 = VersaoeSocial::veS01_02_00;

// One expected table row, without a version, so that the same rows can serve both S-1.2 and S-1.3.
// The views point at string literals, which live as long as the program, so copying a row into
// another vector is harmless.
struct Linha {
  std::string_view evento_string;
  std::string_view codigo;
  TipoEvento tipo;
  // Empty for types that belong to none of the four containers, here S-5001 to S-5503, S-8200 and
  // S-8299.
  std::optional<ContainerEventos> container;
};

// The rows of a layout in table order, with the container each type is
// filed in: every event type of the layout's published package.
const Linha kLinhasS12[] = {
    {"evtInfoEmpregador", "S-1000", teS1000, Iniciais},
    {"evtTabEstab", "S-1005", teS1005, Iniciais},
    {"evtTabRubrica", "S-1010", teS1010, Tabelas},
    {"evtTabLotacao", "S-1020", teS1020, Tabelas},
    {"evtTabProcesso", "S-1070", teS1070, Tabelas},
    {"evtRemun", "S-1200", teS1200, Periodicos},
    {"evtRmnRPPS", "S-1202", teS1202, Periodicos},
    {"evtBenPrRP", "S-1207", teS1207, Periodicos},
    {"evtPgtos", "S-1210", teS1210, Periodicos},
    {"evtComProd", "S-1260", teS1260, Periodicos},
    {"evtContratAvNP", "S-1270", teS1270, Periodicos},
    {"evtInfoComplPer", "S-1280", teS1280, Periodicos},
    {"evtReabreEvPer", "S-1298", teS1298, Periodicos},
    {"evtFechaEvPer", "S-1299", teS1299, Periodicos},
    {"evtAdmPrelim", "S-2190", teS2190, NaoPeriodicos},
    {"evtAdmissao", "S-2200", teS2200, NaoPeriodicos},
    {"evtAltCadastral", "S-2205", teS2205, NaoPeriodicos},
    {"evtAltContratual", "S-2206", teS2206, NaoPeriodicos},
    {"evtCAT", "S-2210", teS2210, NaoPeriodicos},
    {"evtMonit", "S-2220", teS2220, NaoPeriodicos},
    {"evtToxic", "S-2221", teS2221, NaoPeriodicos},
    {"evtAfastTemp", "S-2230", teS2230, NaoPeriodicos},
    {"evtCessao", "S-2231", teS2231, NaoPeriodicos},
    {"evtExpRisco", "S-2240", teS2240, NaoPeriodicos},
    {"evtReintegr", "S-2298", teS2298, NaoPeriodicos},
    {"evtDeslig", "S-2299", teS2299, NaoPeriodicos},
    {"evtTSVInicio", "S-2300", teS2300, NaoPeriodicos},
    {"evtTSVAltContr", "S-2306", teS2306, NaoPeriodicos},
    {"evtTSVTermino", "S-2399", teS2399, NaoPeriodicos},
    {"evtCdBenefIn", "S-2400", teS2400, NaoPeriodicos},
    {"evtCdBenefAlt", "S-2405", teS2405, NaoPeriodicos},
    {"evtCdBenIn", "S-2410", teS2410, NaoPeriodicos},
    {"evtCdBenAlt", "S-2416", teS2416, NaoPeriodicos},
    {"evtReativBen", "S-2418", teS2418, NaoPeriodicos},
    {"evtCdBenTerm", "S-2420", teS2420, NaoPeriodicos},
    {"evtProcTrab", "S-2500", teS2500, NaoPeriodicos},
    {"evtContProc", "S-2501", teS2501, NaoPeriodicos},
    {"evtExclusao", "S-3000", teS3000, NaoPeriodicos},
    {"evtExcProcTrab", "S-3500", teS3500, NaoPeriodicos},
    {"evtBasesTrab", "S-5001", teS5001, std::nullopt},
    {"evtIrrfBenef", "S-5002", teS5002, std::nullopt},
    {"evtBasesFGTS", "S-5003", teS5003, std::nullopt},
    {"evtCS", "S-5011", teS5011, std::nullopt},
    {"evtIrrf", "S-5012", teS5012, std::nullopt},
    {"evtFGTS", "S-5013", teS5013, std::nullopt},
    {"evtTribProcTrab", "S-5501", teS5501, std::nullopt},
    {"evtFGTSProcTrab", "S-5503", teS5503, std::nullopt},
    {"evtAnotJud", "S-8200", teS8200, std::nullopt},
    {"evtBaixa", "S-8299", teS8299, std::nullopt},
};

// S-1.3 has the same rows and then S-2555.
const Linha kS2555 = {"evtConsolidContProc", "S-2555", teS2555, NaoPeriodicos};
constexpr VersaoeSocial kS13 = VersaoeSocial::veS01_03_00;

// The order of the records is part of what is tested: 49 rows for S-1.2, the same 49 for S-1.3,
// then S-2555, which makes 99. A new row has to be added at the matching position in the arrays
// above, or the rows after it are reported as wrong too.
TEST(ConversaoEsocialTest, TableRowsOfS12ThenS13InOrder) {
  std::vector<std::pair<Linha, VersaoeSocial>> esperadas;
  for (const Linha& l : kLinhasS12) esperadas.emplace_back(l, kS12);
  for (const Linha& l : kLinhasS12) esperadas.emplace_back(l, kS13);
  esperadas.emplace_back(kS2555, kS13);
  const auto registros = RegistrosTipoEvento();
  // Must stop the test on a mismatch, because the loop runs over registros and uses the same index
  // in esperadas. A longer table would otherwise read past the end of the expected rows.
  ASSERT_EQ(registros.size(), esperadas.size());
  for (std::size_t i = 0; i < registros.size(); ++i) {
    const RegistroTipoEvento& r = registros[i];
    const auto& [l, versao] = esperadas[i];
    const std::string texto_versao(VersaoeSocialToStr(versao));
    SCOPED_TRACE(std::string(l.evento_string) + " " + texto_versao);
    EXPECT_EQ(r.evento_string, l.evento_string);
    EXPECT_EQ(r.tipo_evento_string, l.codigo);
    EXPECT_EQ(r.tipo_evento, l.tipo);
    EXPECT_EQ(r.versao_esocial, versao);
    // The record carries a short version text, vS1_02, which differs from the v_S_01_02_00 that
    // VersaoeSocialToStr gives for the same layout.
    EXPECT_EQ(r.versao, versao == kS12 ? "vS1_02" : "vS1_03");
    EXPECT_EQ(TipoEventoToStr(r.tipo_evento), l.codigo);
    EXPECT_EQ(ContainerDoTipo(r.tipo_evento), l.container);
    // The schema name is the element name after "sch", except for S-1298, whose schema is spelled
    // with "Evper" while its element has "EvPer".
    const std::string schema = l.tipo == teS1298 ? "schevtReabreEvper" : "sch" + std::string(l.evento_string);
    EXPECT_EQ(NomeSchema(r.schema), schema);
    // Dropping the three letters "sch" and adding the layout gives the file name: schevtAdmissao
    // in S-1.2 becomes evtAdmissao-v_S_01_02_00. For S-1298 the lower-case "p" carries over into
    // this name.
    EXPECT_EQ(NomeArquivoSchema(r.schema, versao), schema.substr(3) + "-" + texto_versao);
  }
}

// Every event schema of each published package has a row of its layout,
// and every row has a schema there (names compared without case: S-1298's
// schema name has a lower-case "p").
TEST(ConversaoEsocialTest, TableRowsMatchThePublishedPackages) {
  for (VersaoeSocial versao : kLeiautesConhecidos) {
    const std::string texto_versao(VersaoeSocialToStr(versao));
    SCOPED_TRACE(texto_versao);
    // The layout text doubles as the folder name. If the folder does not exist, directory_iterator
    // throws, so a wrong source directory cannot pass as an empty package.
    const std::filesystem::path pasta =
        PathFromUtf8(testing::GetEnv("ORVO_SOURCE_DIR").value_or("")) / "tests/fixtures/esocial-schemas" / texto_versao;
    std::set<std::string> pacote;
    for (const auto& e : std::filesystem::directory_iterator(pasta)) {
      // stem() removes the extension, which leaves the bare schema name. Files that do not start
      // with "evt" are left out because they have no row to match.
      const std::string nome = e.path().stem().string();
      if (nome.starts_with("evt")) pacote.insert(nome);
    }
    // Stops here with the folder's path, instead of reporting each row of the layout as having no
    // schema.
    ASSERT_FALSE(pacote.empty()) << pasta;
    // A set hides duplicate rows and their order; the test above covers those by comparing
    // position by position.
    std::set<std::string> tabela;
    for (const RegistroTipoEvento& r : RegistrosTipoEvento()) {
      if (r.versao_esocial != versao) continue;
      tabela.emplace(r.evento_string);
      std::string schema(NomeEventoSchema(r.schema));
      auto it = std::find_if(pacote.begin(), pacote.end(), [&](const std::string& p) {
        // The sizes are compared first because this form of std::equal reads as many characters
        // from schema as p has, and would run past the end of a shorter one.
        return p.size() == schema.size() && std::equal(p.begin(), p.end(), schema.begin(), [](char a, char b) {
                 // std::tolower is undefined for negative values other than EOF, so a char has to
                 // pass through unsigned char first.
                 return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
      });
      EXPECT_NE(it, pacote.end()) << schema;
    }
    // Comparing whole sets catches both a row without a file and a file without a row. Unlike the
    // search above it is case-sensitive, so the element names must match the file names exactly.
    EXPECT_EQ(tabela, pacote);
  }
}

// Tests the layout's text and its enum value separately. For v_S_01_04_00 the text comes back as
// written, while the version falls back to the kS12 passed in, because no enum value matches.
// Where no usable version is found, the text is empty and the fallback applies as well.
TEST(ConversaoEsocialTest, LayoutFromTheEventsNamespace) {
  struct Case {
    const char* name;
    std::string xml;
    std::string leiaute;
    VersaoeSocial versao;
  };
  // Ends with the slash after which the version is expected, so using it alone gives the case of a
  // namespace without a version.
  const std::string kNs = "http://www.esocial.gov.br/schema/evt/evtAdmissao/";
  const Case kCases[] = {
      {"S-1.3", "<eSocial xmlns=\"" + kNs + "v_S_01_03_00\"><evtAdmissao Id=\"ID1\"/></eSocial>", "v_S_01_03_00", kS13},
      {"S-1.2, apostrophes", "<eSocial xmlns='" + kNs + "v_S_01_02_00'/>", "v_S_01_02_00", kS12},
      {"signed: the signature's namespace is not the event's",
       "<eSocial xmlns=\"" + kNs + "v_S_01_03_00\"><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></eSocial>",
       "v_S_01_03_00", kS13},
      {"a layout the table does not know keeps its text", "<eSocial xmlns=\"" + kNs + "v_S_01_04_00\"/>",
       "v_S_01_04_00", kS12},
      {"no event namespace", "<eSocial><evtAdmissao Id=\"ID1\"/></eSocial>", "", kS12},
      {"no version", "<eSocial xmlns=\"" + kNs + "\"/>", "", kS12},
      {"a version that cannot name a file", "<eSocial xmlns=\"" + kNs + "..\\x\"/>", "", kS12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LeiauteDoEvento(c.xml), c.leiaute);
    EXPECT_EQ(VersaoDoEvento(c.xml, kS12), c.versao);
  }
  EXPECT_EQ(VersaoDoLeiaute("v_S_01_03_00"), kS13);
  // Without a fallback argument an unknown layout is reported as nullopt, so a caller can tell it
  // from a real S-1.2.
  EXPECT_EQ(VersaoDoLeiaute("v_S_01_09_00"), std::nullopt);
}

// The three ways to find a record, by element name, type and code, share one rule: the match is
// exact, includes the layout version, and a miss returns a record marked teErro.
TEST(ConversaoEsocialTest, Lookups) {
  struct Case {
    const char* name;
    RegistroTipoEvento registro;
    TipoEvento tipo;
    std::string_view evento_string;
  };
  const Case kCases[] = {
      {"by element name", BuscarPorEventoString("evtAdmissao", kS12), teS2200, "evtAdmissao"},
      {"by type", BuscarPorTipoEvento(teS1298, kS12), teS1298, "evtReabreEvPer"},
      {"by code", BuscarPorTipoEventoString("S-2299", kS12), teS2299, "evtDeslig"},
      {"element name is case-sensitive", BuscarPorEventoString("evtadmissao", kS12), teErro, ""},
      {"element name not in S-1.2", BuscarPorEventoString("evtTabCargo", kS12), teErro, ""},
      {"type without an S-1.2 row", BuscarPorTipoEvento(teS1030, kS12), teErro, ""},
      {"code is case-sensitive", BuscarPorTipoEventoString("s-2299", kS12), teErro, ""},
      {"other layout version", BuscarPorEventoString("evtAdmissao", VersaoeSocial::veS01_01_00), teErro, ""},
      {"S-2555 is S-1.3's", BuscarPorEventoString("evtConsolidContProc", kS13), teS2555, "evtConsolidContProc"},
      {"S-2555 is not S-1.2's", BuscarPorEventoString("evtConsolidContProc", kS12), teErro, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.registro.tipo_evento, c.tipo);
    EXPECT_EQ(c.registro.evento_string, c.evento_string);
    // On a miss the remaining fields must be blank as well, so that nothing from another row leaks
    // into the error record.
    if (c.tipo == teErro) {
      EXPECT_EQ(c.registro.schema, EsocialSchema::schErro);
      EXPECT_EQ(c.registro.tipo_evento_string, "");
      EXPECT_EQ(c.registro.versao, "");
    }
  }
  EXPECT_EQ(NomeSchema(EsocialSchema::schErro), "schErro");
  EXPECT_EQ(VersaoeSocialToStr(kS12), "v_S_01_02_00");
  // S-1030 has no row in either layout, as the lookup case above shows, yet its type still
  // converts to a code. The code text therefore cannot be derived from the table rows alone.
  EXPECT_EQ(TipoEventoToStr(teS1030), "S-1030");
  EXPECT_EQ(TipoEventoToStr(teErro), "");
  EXPECT_EQ(TipoEventoToStr(teNaoIdentificado), "");
}

// The lists are wider than the table: they also hold types without a row, such as S-1030 and
// S-1300. NaoPeriodicos comes before Periodicos although its codes are higher, so sorting by code
// would break the walk order.
TEST(ConversaoEsocialTest, ContainerListsInWalkOrder) {
  const std::vector<std::vector<TipoEvento>> kListas = {
      {teS1000, teS1005},
      {teS1010, teS1020, teS1030, teS1035, teS1040, teS1050, teS1060, teS1070, teS1080},
      {teS2190, teS2200, teS2205, teS2206, teS2210, teS2220, teS2221, teS2230, teS2231, teS2240,
       teS2245, teS2250, teS2260, teS2298, teS2299, teS2300, teS2306, teS2399, teS2400, teS2405,
       teS2410, teS2416, teS2418, teS2420, teS2500, teS2501, teS2555, teS3000, teS3500},
      {teS1200, teS1202, teS1207, teS1210, teS1220, teS1250, teS1260, teS1270, teS1280, teS1295, teS1298, teS1299,
       teS1300},
  };
  ASSERT_EQ(std::size(kContainersEventos), kListas.size());
  const ContainerEventos kOrdem[] = {Iniciais, Tabelas, NaoPeriodicos, Periodicos};
  for (std::size_t i = 0; i < kListas.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kContainersEventos[i], kOrdem[i]);
    const auto listas = ListasDoContainer(kContainersEventos[i]);
    EXPECT_EQ(std::vector<TipoEvento>(listas.begin(), listas.end()), kListas[i]);
    // Checks the reverse direction too: a type taken from a container's list must map back to that
    // container.
    for (TipoEvento t : listas) EXPECT_EQ(ContainerDoTipo(t), kContainersEventos[i]);
  }
  EXPECT_EQ(ContainerDoTipo(teErro), std::nullopt);
  EXPECT_EQ(ContainerDoTipo(teNaoIdentificado), std::nullopt);
}

const std::string kId = "ID1123456780000002024030514070900001";

// The caller writes the start tag in full, so a case can give it odd blanks, quotes or attributes.
// elemento goes into the namespace and the closing tag, and the version defaults to S-1.2.
std::string Evento(const std::string& abertura, const std::string& elemento,
                   const std::string& versao = "v_S_01_02_00") {
  return R"(<eSocial xmlns="http://www.esocial.gov.br/schema/evt/)" + elemento + "/" + versao + R"(">)" + abertura +
         "<ideEvento><indRetif>1</indRetif></ideEvento></" + elemento + "></eSocial>";
}

// Adds a signature that holds an Id of its own, "obj", which would be taken for the event's marker
// if the detector failed to cut the text before it.
std::string Assinado(const std::string& evento, const std::string& tag_assinatura) {
  std::string s = evento;
  // Inserting before the last closing tag puts a second signature after the first, which the case
  // with two signatures depends on.
  s.insert(s.rfind("</eSocial>"), tag_assinatura + R"(<SignedInfo><Reference URI="#)" + kId +
                                      R"("/></SignedInfo><Object Id="obj"/></Signature>)");
  return s;
}

// The cases separate two failures. teErro means that a name was read but has no row in the layout,
// as when dmDev holds the last Id marker in an evtRemun. teNaoIdentificado means that no name
// could be read, as with a lower-case id or an Id in apostrophes. With two signatures the cut
// falls at the second, so the first one's "obj" marker remains and gives teErro.
TEST(DetectarTipoEventoTest, Table) {
  struct Case {
    const char* name;
    std::string xml;
    TipoEvento expected;
    // The default layout, which counts only when the XML names none. The S-2555 case in S-1.3
    // leaves kS12 here and still expects teS2555, whereas the event without a namespace is looked
    // up in S-1.1, which has no row for it, and gives teErro.
    VersaoeSocial versao = kS12;
  };
  const std::string kAdmissao = Evento(R"(<evtAdmissao Id=")" + kId + R"(">)", "evtAdmissao");
  const std::string kDeslig = Evento(R"(<evtDeslig Id=")" + kId + R"(">)", "evtDeslig");
  const Case kCases[] = {
      {"unsigned event", kAdmissao, teS2200},
      {"with XML declaration", R"(<?xml version="1.0" encoding="UTF-8"?>)" + kAdmissao, teS2200},
      {"signed: markers after the signature ignored",
       Assinado(kDeslig, R"(<Signature xmlns="http://www.w3.org/2000/09/xmldsig#">)"), teS2299},
      {"cut at the last signature", Assinado(Assinado(kDeslig, R"(<Signature xmlns="x">)"), R"(<Signature xmlns="x">)"),
       teErro},
      {"signature start tag without a blank is not the cut", Assinado(kDeslig, "<Signature>"), teErro},
      {"Id not the first attribute", Evento(R"(<evtAdmissao xmlns:x="u" Id=")" + kId + R"(">)", "evtAdmissao"), teErro},
      {"last marker wins", Evento(R"(<evtRemun Id=")" + kId + R"("><dmDev Id="2"/>)", "evtRemun"), teErro},
      {"blanks around the name", Evento("<\n evtCAT  Id=\"" + kId + "\">", "evtCAT"), teS2210},
      {"element not in S-1.2", Evento(R"(<evtTabCargo Id=")" + kId + R"(">)", "evtTabCargo"), teErro},
      {"prefixed element", Evento(R"(<ns:evtAdmissao Id=")" + kId + R"(">)", "ns:evtAdmissao"), teErro},
      {"totalizer", Evento(R"(<evtBasesTrab Id=")" + kId + R"(">)", "evtBasesTrab"), teS5001},
      {"the namespace's layout, not the default", kAdmissao, teS2200, VersaoeSocial::veS01_01_00},
      {"without a namespace the default layout", R"(<eSocial><evtAdmissao Id=")" + kId + R"("/></eSocial>)", teErro,
       VersaoeSocial::veS01_01_00},
      {"S-2555 in S-1.3", Evento(R"(<evtConsolidContProc Id=")" + kId + R"(">)", "evtConsolidContProc", "v_S_01_03_00"),
       teS2555},
      {"S-2555 in S-1.2", Evento(R"(<evtConsolidContProc Id=")" + kId + R"(">)", "evtConsolidContProc"), teErro},
      {"S-2200 in S-1.3", Evento(R"(<evtAdmissao Id=")" + kId + R"(">)", "evtAdmissao", "v_S_01_03_00"), teS2200},
      {"lower-case id", Evento(R"(<evtAdmissao id=")" + kId + R"(">)", "evtAdmissao"), teNaoIdentificado},
      {"apostrophes", Evento("<evtAdmissao Id='" + kId + "'>", "evtAdmissao"), teNaoIdentificado},
      {"no element before the marker", R"(Id="ID1">)", teNaoIdentificado},
      {"blank element name", R"(<eSocial>< Id="ID1"/></eSocial>)", teNaoIdentificado},
      {"empty text", "", teNaoIdentificado},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectarTipoEvento(c.xml, c.versao), c.expected);
  }
}

}  // namespace
}  // namespace orvo
