/*
 * Pins the exact text that records are written to, either through WriteXDataBody for one record or
 * through XDataJsonWriter for a parameter object built call by call. Records get $id numbers in
 * the order they are first met, and a later meeting with the same record writes only a $ref to
 * that number.
 */
#include "hrapi/xdata_json_writer.h"

#include <gtest/gtest.h>

#include "hrapi/esocial_dto.h"
#include "hrapi/sample_lote.h"

namespace orvo {
namespace {

using testing::Golden;
using testing::MakeSampleLote;

TEST(XDataJsonWriterTest, BatchBodyNumbersRecordsDepthFirst) {
  // Batch 1, first event 2, its occurrence 3, second event 4, its
  // occurrence 5, then the batch occurrence 6; every field in declaration
  // order, dates in their three forms, enums by name, nulls for empty values.
  testing::SampleLote sample = MakeSampleLote();
  // The reader test uses the same golden file, so a change of format here has to hold for reading
  // too.
  EXPECT_EQ(WriteXDataBody(*sample.lote), Golden("lote_dois_eventos.json"));
}

TEST(XDataJsonWriterTest, EmptyRecordsStillWriteEveryField) {
  EsocialLoteXmlDTO lote;
  EXPECT_EQ(WriteXDataBody(lote),
            R"({"$id":1,"@xdata.type":"Esocial.Entidades.DTO.TEsocialLoteXmlDTO","Id":"",)"
            R"("EventosPendentesXmlDTO":[],"NumeroProtocolo":"","Status":"PENDENTE","CodigoResposta":null,)"
            R"("Descricao":null,"TempoEstimadoConclusao":null,"Ocorrencias":[],"Consulting":false,"Xml":"",)"
            R"("XmlRetornoConsulta":null,"EmpresaRhId":"","EmpregadorCTIId":""})");
  EsocialLoteOcorrenciaDTO ocorrencia;
  // Numbering restarts at 1 because each WriteXDataBody call stands alone. The defaults differ by
  // field type: DataHora is a plain date whose zero prints as 1899-12-30, while the batch's
  // nullable TempoEstimadoConclusao prints null.
  EXPECT_EQ(WriteXDataBody(ocorrencia),
            R"({"$id":1,"@xdata.type":"Esocial.Entidades.DTO.TEsocialLoteOcorrenciaDTO","Id":"",)"
            R"("DataHora":"1899-12-30","TipoEnvio":"LoteTRANSMISSAO","CodigoResposta":0,"Descricao":"","Xml":null})");
}

TEST(XDataJsonWriterTest, RecordMetTwiceIsWrittenAsReference) {
  EsocialLoteXmlDTO lote;
  EventosPendentesXmlDTO evento;
  EsocialEventoOcorrenciaDTO ocorrencia;
  ocorrencia.id = "O";
  // The same address is listed twice on purpose, at both levels, since a repeat is one record met
  // again.
  evento.ocorrencias = {&ocorrencia, &ocorrencia};
  lote.eventos_pendentes_xml_dto = {&evento, &evento};
  const std::string body = WriteXDataBody(lote);
  // The event is 2, its first occurrence 3; the repeats refer back to them.
  EXPECT_NE(
      body.find(
          R"("Ocorrencias":[{"$id":3,"@xdata.type":"Esocial.Entidades.DTO.TEsocialEventoOcorrenciaDTO","Id":"O","Tipo":0,"Codigo":0,"Descricao":"","Localizacao":""},{"$ref":3}])"),
      std::string::npos)
      << body;
  EXPECT_NE(body.find(R"("StatusLote":"PENDENTE"},{"$ref":2}],"NumeroProtocolo")"), std::string::npos) << body;
  // Only three numbers are used: batch 1, event 2, occurrence 3. A fourth would mean a repeat was
  // written out as a new record.
  EXPECT_EQ(body.find(R"("$id":4)"), std::string::npos) << body;
}

TEST(XDataJsonWriterTest, ParameterObjectSharesOneNumbering) {
  EsocialLoteXmlDTO first;
  EsocialLoteXmlDTO second;
  first.id = "A";
  second.id = "B";
  XDataJsonWriter writer;
  writer.BeginObject();
  writer.Key("Lotes");
  // The enclosing object takes no $id, so the first batch is 1. The null pointer is written as
  // null and uses up no number.
  writer.Value(std::vector<EsocialLoteXmlDTO*>{&first, &second, nullptr});
  writer.Key("Consulta");
  writer.Value(true);
  writer.Key("Control");
  writer.Value(static_cast<std::uint16_t>(65535));
  writer.EndObject();
  const std::string& body = writer.text();
  EXPECT_EQ(body.rfind(R"({"Lotes":[{"$id":1,"@xdata.type":"Esocial.Entidades.DTO.TEsocialLoteXmlDTO","Id":"A",)", 0),
            0u)
      << body;
  EXPECT_NE(
      body.find(R"("EmpregadorCTIId":""},{"$id":2,"@xdata.type":"Esocial.Entidades.DTO.TEsocialLoteXmlDTO","Id":"B",)"),
      std::string::npos);
  EXPECT_NE(body.find(R"("EmpregadorCTIId":""},null],"Consulta":true,"Control":65535})"), std::string::npos) << body;
}

TEST(XDataJsonWriterTest, UnsignedByteIsANumberNotACharacter) {
  EsocialEventoOcorrenciaDTO ocorrencia;
  // An 8-bit field is easily printed as a character, which would give A here instead of 65 and
  // break the JSON.
  ocorrencia.tipo = 65;  // 'A'
  EXPECT_NE(WriteXDataBody(ocorrencia).find(R"("Tipo":65,)"), std::string::npos);
}

}  // namespace
}  // namespace orvo
