/*
 * Exercises the path from response text to records: ParseXDataJson turns the body into an ordered
 * JSON document, and XDataJsonReader builds typed records from it inside an XDataObjectPool. The
 * pool owns the records, so it must outlive each pointer a test looks at. Failures on the way, in
 * parsing or in mapping, surface as XDataException, and the tests pin the message text as well as
 * the refusal.
 */
#include "hrapi/xdata_json_reader.h"

#include <gtest/gtest.h>

#include "hrapi/esocial_dto.h"
#include "hrapi/sample_lote.h"
#include "hrapi/xdata_date_time.h"

namespace orvo {
namespace {

using testing::Golden;

// Reads one batch; the failure text (empty on success) goes to *error.
EsocialLoteXmlDTO* ReadLote(XDataObjectPool& pool, const std::string& body, std::string* error = nullptr) {
  try {
    XDataJsonReader reader(pool);
    // The reader is a local that ends here, yet the returned pointer stays usable because the
    // record belongs to the caller's pool. Parsing happens inside the same try, so malformed text
    // and a misfit record both come back as nullptr with a message. Other exception types are not
    // caught and would fail the test.
    return reader.ReadRecord<EsocialLoteXmlDTO>(ParseXDataJson(body));
  } catch (const XDataException& e) {
    if (error != nullptr) *error = e.what();
    return nullptr;
  }
}

TEST(XDataJsonReaderTest, ReadsTheGoldenBatchBackToTheSameBody) {
  XDataObjectPool pool;
  std::string error;
  EsocialLoteXmlDTO* lote = ReadLote(pool, Golden("lote_dois_eventos.json"), &error);
  ASSERT_NE(lote, nullptr) << error;
  ASSERT_EQ(lote->eventos_pendentes_xml_dto.size(), 2u);
  const EventosPendentesXmlDTO& e1 = *lote->eventos_pendentes_xml_dto[0];
  EXPECT_EQ(e1.codigo_evento, "ID1123456780000002024050110203000001");
  EXPECT_EQ(e1.tipo_operacao.Value(), EnumTipoOperacaoEvento::INCLUSAO);
  EXPECT_TRUE(e1.validade_fim.IsNull());
  // Covers each kind of escape in one string: quote, backslash, UTF-8 letters, a slash, newline,
  // tab and a control character that has no short escape in JSON.
  EXPECT_EQ(e1.ocorrencias.at(0)->descricao, "Falta \"nome\" \\ açúcar/ç\n\t\x1F");
  EXPECT_EQ(lote->eventos_pendentes_xml_dto[1]->ocorrencias.at(0)->tipo, 255);
  EXPECT_EQ(lote->codigo_resposta.Value(), 201);
  // Six records read, all owned by the pool.
  EXPECT_EQ(pool.size(), 6u);
  // Writing the records again and comparing the whole body also covers the fields not checked one
  // by one above: a value lost or altered while reading would show up as a difference in the text.
  EXPECT_EQ(WriteXDataBody(*lote), Golden("lote_dois_eventos.json"));
}

TEST(XDataJsonReaderTest, ReferenceResolvesToTheRecordReadBefore) {
  XDataObjectPool pool;
  XDataJsonReader reader(pool);
  // One ReadList call shares its $id table across the whole array and all depths: the third batch
  // names event 2, which was read inside the first. The five list slots therefore hold three
  // distinct records, and the checks compare pointers, since an equal copy would not do.
  auto lotes = reader.ReadList<EsocialLoteXmlDTO>(ParseXDataJson(
      R"([{"$id":1,"@xdata.type":"Esocial.Entidades.DTO.TEsocialLoteXmlDTO","Id":"A",
           "EventosPendentesXmlDTO":[{"$id":2,"Id":"E"}]},
          {"$ref":1},
          {"$id":3,"Id":"B","EventosPendentesXmlDTO":[{"$ref":2}]}])"));
  ASSERT_EQ(lotes.size(), 3u);
  EXPECT_EQ(lotes[0], lotes[1]);
  EXPECT_EQ(lotes[2]->eventos_pendentes_xml_dto.at(0), lotes[0]->eventos_pendentes_xml_dto.at(0));
  EXPECT_EQ(pool.size(), 3u);
}

TEST(XDataJsonReaderTest, MissingMembersKeepInitialValuesAndNullsReadAsEmpty) {
  XDataObjectPool pool;
  // Null means different things by field type: a plain string becomes "", a nullable field becomes
  // null, a list becomes empty. An explicit 0 in a nullable integer stays 0 and must not turn into
  // null. Status and TempoEstimadoConclusao are absent, so they show the initial values.
  EsocialLoteXmlDTO* lote = ReadLote(pool, R"({"Id":null,"Descricao":null,"Ocorrencias":null,"CodigoResposta":0})");
  ASSERT_NE(lote, nullptr);
  EXPECT_EQ(lote->id, "");
  EXPECT_TRUE(lote->descricao.IsNull());
  EXPECT_TRUE(lote->ocorrencias.empty());
  EXPECT_EQ(lote->codigo_resposta.Value(), 0);
  EXPECT_EQ(lote->status, EnumEventoLoteStatus::PENDENTE);
  EXPECT_TRUE(lote->tempo_estimado_conclusao.IsNull());
}

// S-2555's key, the 26th of the enumeration: a batch holding it reads.
TEST(XDataJsonReaderTest, EventKeyOfS2555Reads) {
  XDataObjectPool pool;
  EsocialLoteXmlDTO* lote = ReadLote(pool, R"({"EventosPendentesXmlDTO":[{"Chave":"evtConsolidContProc"}]})");
  ASSERT_NE(lote, nullptr);
  ASSERT_EQ(lote->eventos_pendentes_xml_dto.size(), 1u);
  EXPECT_EQ(lote->eventos_pendentes_xml_dto[0]->chave, EnumChaveEvento::evtConsolidContProc);
  // Positions count from zero, so the 26th key is 25. Adding or removing a key ahead of it shifts
  // the number and fails here.
  EXPECT_EQ(static_cast<int>(EnumChaveEvento::evtConsolidContProc), 25);
  EXPECT_EQ(EnumName(EnumChaveEvento::evtConsolidContProc), "evtConsolidContProc");
}

TEST(XDataJsonReaderTest, RefusesWhatDoesNotFitTheRecord) {
  struct Case {
    const char* name;
    const char* body;
    const char* error;
  };
  // Messages are matched in full and name the JSON member or the record type, the innermost one
  // when records are nested. Member and enumeration names are case-sensitive: "id" is not "Id". In
  // the $ref 1 case the batch is still being read, yet the error is about its type and not a
  // dangling reference, so a record is registered before its members are read. The range cases sit
  // one past the limit: 256 for a byte, 2147483648 for a signed 32-bit integer.
  const Case kCases[] = {
      {"unknown member", R"({"$id":1,"Id":"1","Extra":1})",
       R"(Property "Extra" does not refer to a known property in type "Esocial.Entidades.DTO.TEsocialLoteXmlDTO")"},
      {"unknown member of a nested record", R"({"EventosPendentesXmlDTO":[{"Id":"1","id":"2"}]})",
       R"(Property "id" does not refer to a known property in type "Esocial.Entidades.DTO.TEventosPendentesXmlDTO")"},
      {"zone designator Z", R"({"TempoEstimadoConclusao":"2024-05-01T10:20:30Z"})",
       R"(Date-time "2024-05-01T10:20:30Z" for "TempoEstimadoConclusao" carries a time zone; only local date-times are accepted)"},
      {"zone offset", R"({"Ocorrencias":[{"DataHora":"2024-05-01T10:20:30-03:00"}]})",
       R"(Date-time "2024-05-01T10:20:30-03:00" for "DataHora" carries a time zone; only local date-times are accepted)"},
      {"unknown enumeration name", R"({"Status":"pendente"})",
       R"("pendente" is not a valid value of type "TEnumEventoLoteStatus")"},
      {"enumeration as ordinal", R"({"Status":1})", R"(Invalid JSON value for "Status": expected an enumeration name)"},
      {"unknown type", R"({"@xdata.type":"Esocial.Entidades.DTO.TOutro"})",
       R"(Type "Esocial.Entidades.DTO.TOutro" is not a known type)"},
      {"type of another record", R"({"@xdata.type":"Esocial.Entidades.DTO.TEventosPendentesXmlDTO"})",
       R"(Type "Esocial.Entidades.DTO.TEventosPendentesXmlDTO" does not fit type "Esocial.Entidades.DTO.TEsocialLoteXmlDTO")"},
      {"reference to a record of another type", R"({"$id":1,"Ocorrencias":[{"$ref":1}]})",
       R"(Type "Esocial.Entidades.DTO.TEsocialLoteXmlDTO" does not fit type "Esocial.Entidades.DTO.TEsocialLoteOcorrenciaDTO")"},
      {"dangling reference", R"({"EventosPendentesXmlDTO":[{"$ref":9}]})",
       "Reference 9 does not refer to an object read before it"},
      {"number for a string", R"({"Id":77})", R"(Invalid JSON value for "Id": expected a string)"},
      {"string for an integer", R"({"CodigoResposta":"201"})",
       R"(Invalid JSON value for "CodigoResposta": expected an integer)"},
      {"fraction for an integer", R"({"CodigoResposta":2.5})",
       R"(Invalid JSON value for "CodigoResposta": expected an integer)"},
      {"byte out of range", R"({"EventosPendentesXmlDTO":[{"Ocorrencias":[{"Tipo":256}]}]})",
       R"(Invalid JSON value for "Tipo": expected a number in range)"},
      {"integer out of range", R"({"CodigoResposta":2147483648})",
       R"(Invalid JSON value for "CodigoResposta": expected a number in range)"},
      {"string for a Boolean", R"({"Consulting":"false"})",
       R"(Invalid JSON value for "Consulting": expected true or false)"},
      {"object for a list", R"({"Ocorrencias":{}})", R"(Invalid JSON value for "Ocorrencias": expected an array)"},
      {"array for the record", R"([])",
       R"(Invalid JSON value for "Esocial.Entidades.DTO.TEsocialLoteXmlDTO": expected an object)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new pool and error string for each case keep records and messages of one case out of the
    // next.
    XDataObjectPool pool;
    std::string error;
    EXPECT_EQ(ReadLote(pool, c.body, &error), nullptr);
    EXPECT_EQ(error, c.error);
  }
}

TEST(XDataJsonReaderTest, MalformedJsonIsAnXDataException) {
  XDataObjectPool pool;
  std::string error;
  EXPECT_EQ(ReadLote(pool, R"({"Id":"1",)", &error), nullptr);
  // With start position 0, rfind can match only at the beginning, so this is a starts-with test.
  // The parser's own detail after the prefix is left open.
  EXPECT_EQ(error.rfind("Invalid JSON in the server response: ", 0), 0u) << error;
  // In turn: no text, an array left open, text after a complete value, and a missing colon.
  for (const char* body : {"", "[1,2", R"({"a":1} x)", R"({"a" 1})"}) {
    SCOPED_TRACE(body);
    try {
      ParseXDataJson(body);
      ADD_FAILURE() << "parsed";
    } catch (const XDataException& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Invalid JSON in the server response: [json.exception.parse_error", 0), 0u)
          << e.what();
    }
  }
}

TEST(XDataJsonReaderTest, ParsedDocumentsKeepMemberOrder) {
  // Members stay in the order received (a reference follows the record it
  // names); a repeated member keeps its first place and takes the last value.
  EXPECT_EQ(ParseXDataJson(R"({"z":1,"$id":"2","b":[{"y":[2,{"k":null}],"x":true},[]],"a":-3.5,"z":"fim"})").dump(),
            R"({"z":"fim","$id":"2","b":[{"y":[2,{"k":null}],"x":true},[]],"a":-3.5})");
  EXPECT_EQ(ParseXDataJson("7").dump(), "7");
  EXPECT_EQ(ParseXDataJson(R"("\u00e7")").get<std::string>(), "\xC3\xA7");
}

}  // namespace
}  // namespace orvo
