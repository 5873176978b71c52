// Batch query: the reading of the processing return (events in order, their
// occurrences, receipts with the contract data, totalizers), the code
// conversions, the request and the envelope byte for byte, the names and the
// folder of the saved files, and the error texts.
#include "webservices/consulta_lote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <utility>

#include "support/contrato_esocial.h"
#include "support/temp_dir.h"
#include "util/engine_exception.h"
#include "webservices/engine_de_teste.h"
#include "webservices/web_services.h"
#include "xml/lib_xml2.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

// Expected in front of the envelope that is sent and of the saved files, while DadosMsg and RetWS
// themselves come without it. The tests therefore compare a file with kDeclaracao plus the text in
// memory.
constexpr char kDeclaracao[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr char kProtocolo[] = "1.2.202403.0000000000000000001";
constexpr char kId1[] = "ID1112223330000002024030514070900001";
constexpr char kId2[] = "ID1112223330000002024030514070900002";
constexpr char kId3[] = "ID1112223330000002024030514070900003";
constexpr char kAcao[] =
    "http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/consulta/retornoProcessamento/v1_1_0/"
    "ServicoConsultarLoteEventos/ConsultarLoteEventos";
// Namespace of the query document, which is not the service's: the wrapper elements of the
// envelope take the v1 prefix from the service namespace, and the eSocial element inside declares
// this one as its default.
constexpr char kNsConsulta[] =
    "http://www.esocial.gov.br/schema/lote/eventos/envio/consulta/retornoProcessamento/v1_0_0";

// Puts the return inside the result element as plain markup, not escaped. RetWS is expected to
// hand back exactly the string passed as retorno, so a test can compare the two byte for byte.
std::string Resposta(const std::string& retorno) {
  return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
         "<ConsultarLoteEventosResponse xmlns=\"http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/"
         "consulta/retornoProcessamento/v1_1_0\"><ConsultarLoteEventosResult>" +
         retorno + "</ConsultarLoteEventosResult></ConsultarLoteEventosResponse></s:Body></s:Envelope>";
}

// Wraps the batch level of a processing return. The caller supplies the content in document order,
// status first and events after it, and the test on reading that stops depends on that order.
std::string Retorno(const std::string& conteudo) {
  return "<eSocial xmlns=\"http://www.esocial.gov.br/schema/lote/eventos/envio/retornoProcessamento/v1_3_0\">"
         "<retornoProcessamentoLoteEventos>" +
         conteudo + "</retornoProcessamentoLoteEventos></eSocial>";
}

// Status(101) yields the code 101 and the text Resposta 101. Whatever goes in resto lands after
// the description, still inside the status element, where the reader looks for the estimated time
// and the batch's own occurrences.
std::string Status(int cd, const std::string& resto = "") {
  return "<status><cdResposta>" + std::to_string(cd) + "</cdResposta><descResposta>Resposta " + std::to_string(cd) +
         "</descResposta>" + resto + "</status>";
}

// One evento element; `retorno_evento` is the content of its retornoEvento
// and `depois` what follows the eSocial element (the tot elements).
std::string Evento(const std::string& id, const std::string& retorno_evento, const std::string& depois = "",
                   const std::string& atributos = "") {
  // The attribute text goes straight after the closing quote of Id, so it must begin with a blank,
  // as the callers' evtDupl does. The same Id is written on the outer evento and on the inner
  // retornoEvento.
  return "<evento Id=\"" + id + "\"" + atributos +
         "><eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/retornoEvento/v1_2_1\"><retornoEvento Id=\"" + id +
         "\">" + retorno_evento + "</retornoEvento></eSocial>" + depois + "</evento>";
}

// The default time carries milliseconds and an offset, and the tests expect 14:07:10 from it. Code
// and description come before the date, and a receipt follows the whole element, which decides
// what is kept when the date cannot be read.
std::string Processamento(int cd, const std::string& dh = "2024-03-05T14:07:10.456-03:00",
                          const std::string& ocorrencias = "") {
  return "<processamento><cdResposta>" + std::to_string(cd) + "</cdResposta><descResposta>Evento " +
         std::to_string(cd) +
         "</descResposta><versaoAppProcessamento>2.0.0-sim</versaoAppProcessamento>"
         "<dhProcessamento>" +
         dh + "</dhProcessamento>" + ocorrencias + "</processamento>";
}

std::string Eventos(const std::string& eventos) { return "<retornoEventos>" + eventos + "</retornoEventos>"; }

// Batch header with a status of 201. It must stay above kRetornoDoisEventos: both are built at
// program start, in the order they are defined here, and the second would otherwise join a string
// that is not yet constructed.
const std::string kCabecalho =
    "<ideEmpregador><tpInsc>1</tpInsc><nrInsc>11222333</nrInsc></ideEmpregador>"
    "<ideTransmissor><tpInsc>2</tpInsc><nrInsc>12345678909</nrInsc></ideTransmissor>" +
    Status(201) +
    "<dadosRecepcaoLote><dhRecepcao>2024-03-05T14:07:09.123-03:00</dhRecepcao>"
    "<versaoAplicativoRecepcao>1.0.0-sim</versaoAplicativoRecepcao>"
    "<protocoloEnvio>1.2.202403.0000000000000000001</protocoloEnvio></dadosRecepcaoLote>"
    "<dadosProcessamentoLote><versaoAplicativoProcessamentoLote>2.0.0-sim</versaoAplicativoProcessamentoLote>"
    "</dadosProcessamentoLote>";

// Two events: the first accepted with a receipt, the second refused with two
// occurrences.
const std::string kRetornoDoisEventos = Retorno(
    kCabecalho +
    Eventos(Evento(kId1,
                   "<ideEmpregador><tpInsc>1</tpInsc><nrInsc>11222333</nrInsc></ideEmpregador>"
                   "<recepcao><tpAmb>2</tpAmb><dhRecepcao>2024-03-05T14:07:09.123-03:00</dhRecepcao>"
                   "<versaoAppRecepcao>1.0.0-sim</versaoAppRecepcao>"
                   "<protocoloEnvioLote>1.2.202403.0000000000000000001</protocoloEnvioLote></recepcao>" +
                       Processamento(201) +
                       "<recibo><nrRecibo>1.1.0000000000000000001</nrRecibo><hash>q1w2e3r4=</hash></recibo>") +
            Evento(kId2,
                   "<ideEmpregador><tpInsc>2</tpInsc><nrInsc>12345678909</nrInsc></ideEmpregador>"
                   "<recepcao><tpAmb>1</tpAmb></recepcao>" +
                       Processamento(401, "2024-03-05T14:07:11",
                                     "<ocorrencias><ocorrencia><codigo>1002</codigo>"
                                     "<descricao>Assinatura &amp; certificado inválidos</descricao><tipo>1</tipo>"
                                     "<localizacao>/eSocial/evtAdmissao</localizacao></ocorrencia>"
                                     "<ocorrencia><codigo>1003</codigo><descricao>Aviso</descricao><tipo>2</tipo>"
                                     "<localizacao></localizacao></ocorrencia></ocorrencias>"))));

// Seconds are the finest part given and the last field is zero, so a value from Dh is what the
// reader should give once it has dropped the fraction of a second.
DateTime Dh(int y, int m, int d, int h = 0, int n = 0, int s = 0) { return EncodeDateTime({y, m, d, h, n, s, 0}); }

// Reads the two-event return once and checks it from the batch down to the occurrences. The events
// differ in code, registration, environment and date, so a value taken from the wrong event shows
// up.
TEST(LerRetConsultaLoteTest, TwoEventsInDocumentOrder) {
  RetConsultaLote ret;
  ASSERT_TRUE(LerRetConsultaLote(kRetornoDoisEventos, ret));
  EXPECT_EQ(ret.ide_empregador.nr_insc, "11222333");
  EXPECT_EQ(ret.ide_transmissor.tp_insc, TpInsc::tiCPF);
  EXPECT_EQ(ret.ide_transmissor.nr_insc, "12345678909");
  EXPECT_EQ(ret.status.cd_resposta, 201);
  EXPECT_EQ(ret.status.desc_resposta, "Resposta 201");
  EXPECT_TRUE(ret.status.ocorrencias.empty());
  // The text says 14:07:09.123-03:00: the fraction is dropped and the offset is not applied, so
  // the hour stays 14.
  EXPECT_DOUBLE_EQ(ret.dados_rec_lote.dh_recepcao, Dh(2024, 3, 5, 14, 7, 9));
  EXPECT_EQ(ret.dados_rec_lote.versao_aplic_recepcao, "1.0.0-sim");
  EXPECT_EQ(ret.dados_rec_lote.protocolo, kProtocolo);
  EXPECT_EQ(ret.dados_proc_lote.versao_aplic_proc_lote, "2.0.0-sim");

  ASSERT_EQ(ret.ret_eventos.size(), 2u);
  const RetEventosCollectionItem& e1 = ret.ret_eventos[0];
  EXPECT_EQ(e1.id, kId1);
  EXPECT_FALSE(e1.evt_dupl);
  EXPECT_EQ(e1.ide_empregador.nr_insc, "11222333");
  EXPECT_EQ(e1.recepcao.tp_amb, TipoAmbiente::taHomologacao);
  EXPECT_DOUBLE_EQ(e1.recepcao.dh_recepcao, Dh(2024, 3, 5, 14, 7, 9));
  EXPECT_EQ(e1.recepcao.versao_aplic_recepcao, "1.0.0-sim");
  EXPECT_EQ(e1.recepcao.protocolo, kProtocolo);
  EXPECT_EQ(e1.processamento.cd_resposta, 201);
  EXPECT_EQ(e1.processamento.desc_resposta, "Evento 201");
  EXPECT_EQ(e1.processamento.versao_aplic_proc_lote, "2.0.0-sim");
  EXPECT_DOUBLE_EQ(e1.processamento.dh_processamento, Dh(2024, 3, 5, 14, 7, 10));
  EXPECT_TRUE(e1.processamento.ocorrencias.empty());
  EXPECT_EQ(e1.recibo.nr_recibo, "1.1.0000000000000000001");
  EXPECT_EQ(e1.recibo.hash, "q1w2e3r4=");
  EXPECT_TRUE(e1.tot.empty());

  // The second event has a recepcao with only tpAmb and no recibo at all. Its empty receipt fields
  // below show that nothing of the first event is carried over.
  const RetEventosCollectionItem& e2 = ret.ret_eventos[1];
  EXPECT_EQ(e2.id, kId2);
  EXPECT_EQ(e2.ide_empregador.tp_insc, TpInsc::tiCPF);
  EXPECT_EQ(e2.recepcao.tp_amb, TipoAmbiente::taProducao);
  EXPECT_EQ(e2.processamento.cd_resposta, 401);
  EXPECT_DOUBLE_EQ(e2.processamento.dh_processamento, Dh(2024, 3, 5, 14, 7, 11));
  ASSERT_EQ(e2.processamento.ocorrencias.size(), 2u);
  EXPECT_EQ(e2.processamento.ocorrencias[0].codigo, 1002);
  EXPECT_EQ(e2.processamento.ocorrencias[0].descricao, "Assinatura & certificado inválidos");
  EXPECT_EQ(e2.processamento.ocorrencias[0].tipo, 1);
  EXPECT_EQ(e2.processamento.ocorrencias[0].localizacao, "/eSocial/evtAdmissao");
  EXPECT_EQ(e2.processamento.ocorrencias[1].codigo, 1003);
  EXPECT_EQ(e2.processamento.ocorrencias[1].tipo, 2);
  EXPECT_EQ(e2.processamento.ocorrencias[1].localizacao, "");
  EXPECT_EQ(e2.recibo.nr_recibo, "");
  EXPECT_EQ(e2.recibo.hash, "");
}

// Returns without a retornoEventos element. A result of true means here that the text was a
// processing return, not that the batch succeeded: codes 101 and 501 are both read with true.
TEST(LerRetConsultaLoteTest, BatchStatusWithoutEvents) {
  struct Case {
    const char* name;
    std::string texto;
    bool lido;
    int cd_resposta;
    int tempo;
    std::vector<int> ocorrencias;
  };
  // The submission return holds a status of 201, yet cd_resposta is expected to stay 0: nothing is
  // taken from a return of another kind. The time of 0 in the 501 row means that the element was
  // absent.
  const Case kCases[] = {
      {"still processing",
       Retorno(Status(101, "<tempoEstimadoConclusao>30</tempoEstimadoConclusao>")),
       true,
       101,
       30,
       {}},
      {"unknown protocol",
       Retorno(Status(501,
                      "<ocorrencias><ocorrencia><codigo>1005</codigo><descricao>Protocolo não encontrado.</descricao>"
                      "<tipo>1</tipo><localizacao>protocoloEnvio</localizacao></ocorrencia></ocorrencias>")),
       true,
       501,
       0,
       {1005}},
      {"a submission return is not a query return",
       "<eSocial><retornoEnvioLoteEventos>" + Status(201) + "</retornoEnvioLoteEventos></eSocial>",
       false,
       0,
       0,
       {}},
      {"empty text", "", false, 0, 0, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RetConsultaLote ret;
    EXPECT_EQ(LerRetConsultaLote(c.texto, ret), c.lido);
    EXPECT_EQ(ret.status.cd_resposta, c.cd_resposta);
    EXPECT_EQ(ret.status.tempo_estimado_conclusao, c.tempo);
    std::vector<int> codigos;
    for (const Ocorrencia& o : ret.status.ocorrencias) codigos.push_back(o.codigo);
    EXPECT_EQ(codigos, c.ocorrencias);
    EXPECT_TRUE(ret.ret_eventos.empty());
  }
}

// Events are stored one by one as they are read. A value that cannot be converted ends the reading
// with false, and what was stored up to that point stays in the record; the later events are not
// read.
TEST(LerRetConsultaLoteTest, DuplicatesAndReadingThatStops) {
  struct Esperado {
    std::string id;
    bool evt_dupl;
    int cd_resposta;
    std::string nr_recibo;
  };
  struct Case {
    const char* name;
    std::string eventos;
    bool lido;
    std::vector<Esperado> esperados;
  };
  const std::string recibo1 = "<recibo><nrRecibo>1.1.1</nrRecibo></recibo>";
  const std::string recibo2 = "<recibo><nrRecibo>1.1.2</nrRecibo></recibo>";
  // Where the reading stops decides what is left. With talvez in the start tag the second event is
  // not stored at all, leaving one. With the bad date, its cdResposta of 401 comes before the date
  // and is kept, while the receipt 1.1.2 comes after it and is not, leaving two events, the last
  // with an empty nr_recibo. As for the boolean texts, FALSE and 0 read as false, true and 1 as
  // true.
  const Case kCases[] = {
      {"evtDupl true sets it",
       Evento(kId1, Processamento(201), "", " evtDupl=\"true\"") + Evento(kId2, Processamento(201)),
       true,
       {{kId1, true, 201, ""}, {kId2, false, 201, ""}}},
      {"other boolean texts",
       Evento(kId1, Processamento(201), "", " evtDupl=\"FALSE\"") +
           Evento(kId2, Processamento(201), "", " evtDupl=\"1\"") +
           Evento(kId3, Processamento(201), "", " evtDupl=\"0\""),
       true,
       {{kId1, false, 201, ""}, {kId2, true, 201, ""}, {kId3, false, 201, ""}}},
      {"the same event twice keeps both results",
       Evento(kId1, Processamento(201) + recibo1) + Evento(kId1, Processamento(202) + recibo2, "", " evtDupl=\"true\""),
       true,
       {{kId1, false, 201, "1.1.1"}, {kId1, true, 202, "1.1.2"}}},
      {"a non-boolean evtDupl stops at that event",
       Evento(kId1, Processamento(201) + recibo1) + Evento(kId2, Processamento(201), "", " evtDupl=\"talvez\"") +
           Evento(kId3, Processamento(201)),
       false,
       {{kId1, false, 201, "1.1.1"}}},
      {"a bad date stops inside the event, keeping what was read",
       Evento(kId1, Processamento(201)) + Evento(kId2, Processamento(401, "05-03-2024 xx:07") + recibo2) +
           Evento(kId3, Processamento(201)),
       false,
       {{kId1, false, 201, ""}, {kId2, false, 401, ""}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RetConsultaLote ret;
    EXPECT_EQ(LerRetConsultaLote(Retorno(Status(201) + Eventos(c.eventos)), ret), c.lido);
    // The status stands before the events, so it is read in full even in the rows that end with
    // false.
    EXPECT_EQ(ret.status.cd_resposta, 201);
    ASSERT_EQ(ret.ret_eventos.size(), c.esperados.size());
    for (std::size_t i = 0; i < c.esperados.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ret.ret_eventos[i].id, c.esperados[i].id);
      EXPECT_EQ(ret.ret_eventos[i].evt_dupl, c.esperados[i].evt_dupl);
      EXPECT_EQ(ret.ret_eventos[i].processamento.cd_resposta, c.esperados[i].cd_resposta);
      EXPECT_EQ(ret.ret_eventos[i].recibo.nr_recibo, c.esperados[i].nr_recibo);
    }
  }
}

// The totalizer declares its default namespace on its own root, so it can be taken out of the tot
// element unchanged and the expected xml equals this text exactly. kId1 is made a std::string
// because two character arrays cannot be joined with +.
const std::string kTotS5002 =
    "<eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/evtIrrfBenef/v_S_01_02_00\"><evtIrrfBenef Id=\"" +
    std::string(kId1) +
    "\"><ideEvento><nrRecArqBase>1.1.0000000000000000001</nrRecArqBase></ideEvento>"
    "<infoIR><vrRendTrib>1234.56</vrRendTrib></infoIR></evtIrrfBenef></eSocial>";
const std::string kTotS5001 =
    "<eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/evtBasesTrab/v_S_01_02_00\"><evtBasesTrab Id=\"" +
    std::string(kId1) + "\"><infoCp><ideEstabLot><tpInsc>1</tpInsc></ideEstabLot></infoCp></evtBasesTrab></eSocial>";

// The first event carries two totalizers and a receipt, the second one.
const std::string kRetornoComTot =
    Retorno(Status(201) +
            Eventos(Evento(kId1, Processamento(201) + "<recibo><nrRecibo>1.1.1</nrRecibo></recibo>",
                           "<tot tipo=\"S5001\">" + kTotS5001 + "</tot><tot tipo=\"S5002\">" + kTotS5002 + "</tot>") +
                    Evento(kId2, Processamento(201), "<tot tipo=\"S5002\">" + kTotS5002 + "</tot>")));

TEST(LerRetConsultaLoteTest, TotalizersKeepTheirTypeAndInnerXml) {
  RetConsultaLote ret;
  ASSERT_TRUE(LerRetConsultaLote(kRetornoComTot, ret));
  ASSERT_EQ(ret.ret_eventos.size(), 2u);
  const RetEventosCollectionItem& e1 = ret.ret_eventos[0];
  // The event's own fields are read as well as its totalizers.
  EXPECT_EQ(e1.processamento.cd_resposta, 201);
  // The receipt stands inside retornoEvento and the tot elements follow the inner eSocial, so both
  // places of the event have to be read.
  EXPECT_EQ(e1.recibo.nr_recibo, "1.1.1");
  ASSERT_EQ(e1.tot.size(), 2u);
  EXPECT_EQ(e1.tot[0].tipo, "S5001");
  EXPECT_EQ(e1.tot[0].xml, kTotS5001);
  EXPECT_EQ(e1.tot[1].tipo, "S5002");
  EXPECT_EQ(e1.tot[1].xml, kTotS5002);
  ASSERT_EQ(ret.ret_eventos[1].tot.size(), 1u);
  EXPECT_EQ(ret.ret_eventos[1].tot[0].tipo, "S5002");
  EXPECT_EQ(ret.ret_eventos[1].tot[0].xml, kTotS5002);
}

// tpRegJor 4, undSalFixo 5, tpJornada 9 and tmpParc 2 have meanings that differ from the fallback
// of their conversions, so a code that went unrecognised would give another value than the one
// expected. Two schedules, with two intervals and one, cover the nested lists.
const std::string kContrato =
    "<contrato><ideEmpregador><tpInsc>1</tpInsc><nrInsc>11222333</nrInsc></ideEmpregador>"
    "<trabalhador><cpfTrab>12345678909</cpfTrab><nisTrab>12345678901</nisTrab><nmTrab>Maria &amp; Souza</nmTrab>"
    "</trabalhador><infoDeficiencia><infoCota>S</infoCota></infoDeficiencia><vinculo><matricula>M-0001</matricula>"
    "</vinculo><infoCeletista><dtAdm>2024-03-01</dtAdm><tpRegJor>4</tpRegJor><dtBase>5</dtBase>"
    "<cnpjSindCategProf>11222333000181</cnpjSindCategProf></infoCeletista>"
    "<infoEstatutario><dtPosse>2024-02-01</dtPosse><dtExercicio>2024-02-15</dtExercicio></infoEstatutario>"
    "<infoContrato><cargo><codCargo>C01</codCargo><nmCargo>Analista</nmCargo><codCBO>252105</codCBO></cargo>"
    "<funcao><codFuncao>F01</codFuncao><nmFuncao>Coordenadora</nmFuncao><codCBO>142105</codCBO></funcao>"
    "<codCateg>101</codCateg></infoContrato>"
    "<remuneracao><vrSalFx>3500.50</vrSalFx><undSalFixo>5</undSalFixo><dscSalVar>comissão</dscSalVar></remuneracao>"
    "<duracao><tpContr>2</tpContr><dtTerm>2025-02-28</dtTerm><clauAssec>n</clauAssec><objDet>obra</objDet>"
    "</duracao><localTrabGeral><tpInsc>4</tpInsc><nrInsc>112223330001</nrInsc><cnae>6201501</cnae></localTrabGeral>"
    "<horContratual><qtdHrsSem>44</qtdHrsSem><tpJornada>9</tpJornada><dscTpJorn>escala 5x2</dscTpJorn>"
    "<tmpParc>2</tmpParc>"
    "<horario><dia>1</dia><codHorContrat>H1</codHorContrat><hrEntr>0800</hrEntr><hrSaida>1700</hrSaida>"
    "<durJornada>480</durJornada><perHorFlexivel>N</perHorFlexivel>"
    "<horarioIntervalo><durInterv>60</durInterv><iniInterv>1200</iniInterv><termInterv>1300</termInterv>"
    "</horarioIntervalo><horarioIntervalo><durInterv>15</durInterv><iniInterv>1500</iniInterv>"
    "<termInterv>1515</termInterv></horarioIntervalo></horario>"
    "<horario><dia>8</dia><codHorContrat>H2</codHorContrat><hrEntr>1300</hrEntr><hrSaida>2200</hrSaida>"
    "<durJornada>420</durJornada><perHorFlexivel>S</perHorFlexivel>"
    "<horarioIntervalo><durInterv>30</durInterv><iniInterv>1800</iniInterv><termInterv>1830</termInterv>"
    "</horarioIntervalo></horario></horContratual></contrato>";

TEST(LerRetConsultaLoteTest, ReceiptWithContractData) {
  // A second event with a plain receipt follows, so nothing of the contract
  // may leak into it.
  RetConsultaLote ret;
  // The contract sits inside the first event's recibo, behind nrRecibo and hash. It has an
  // ideEmpregador, tpInsc and nrInsc of its own, names that also occur elsewhere in a return, so
  // the checks below look at the copies under contrato.
  ASSERT_TRUE(LerRetConsultaLote(
      Retorno(Status(201) +
              Eventos(Evento(kId1, Processamento(201) + "<recibo><nrRecibo>1.1.1</nrRecibo><hash>h1</hash>" +
                                       kContrato + "</recibo>") +
                      Evento(kId2, Processamento(201) + "<recibo><nrRecibo>1.1.2</nrRecibo></recibo>"))),
      ret));
  ASSERT_EQ(ret.ret_eventos.size(), 2u);
  EXPECT_EQ(ret.ret_eventos[0].recibo.nr_recibo, "1.1.1");
  EXPECT_EQ(ret.ret_eventos[0].recibo.hash, "h1");
  const Contrato& c = ret.ret_eventos[0].recibo.contrato;
  EXPECT_EQ(c.ide_empregador.nr_insc, "11222333");
  EXPECT_EQ(c.trabalhador.cpf_trab, "12345678909");
  EXPECT_EQ(c.trabalhador.nis_trab, "12345678901");
  EXPECT_EQ(c.trabalhador.nm_trab, "Maria & Souza");
  EXPECT_EQ(c.info_deficiencia.info_cota, "S");
  EXPECT_EQ(c.vinculo.matricula, "M-0001");
  EXPECT_DOUBLE_EQ(c.info_celetista.dt_adm, Dh(2024, 3, 1));
  EXPECT_EQ(c.info_celetista.tp_reg_jor, TpTpRegJor::rjTeletrabalho);
  EXPECT_EQ(c.info_celetista.dt_base, 5);
  EXPECT_EQ(c.info_celetista.cnpj_sind_categ_prof, "11222333000181");
  EXPECT_DOUBLE_EQ(c.info_estatutario.dt_posse, Dh(2024, 2, 1));
  EXPECT_DOUBLE_EQ(c.info_estatutario.dt_exercicio, Dh(2024, 2, 15));
  EXPECT_EQ(c.info_contrato.cargo.cod_cargo, "C01");
  EXPECT_EQ(c.info_contrato.cargo.nm_cargo, "Analista");
  // codCBO occurs twice, under cargo and under funcao, and each must go to its own record: 252105
  // here and 142105 for funcao.
  EXPECT_EQ(c.info_contrato.cargo.cod_cbo, "252105");
  EXPECT_EQ(c.info_contrato.funcao.cod_funcao, "F01");
  EXPECT_EQ(c.info_contrato.funcao.cod_cbo, "142105");
  EXPECT_EQ(c.info_contrato.cod_categ, "101");
  EXPECT_DOUBLE_EQ(c.remuneracao.vr_sal_fx, 3500.50);
  EXPECT_EQ(c.remuneracao.und_sal_fixo, TpUndSalFixo::sfPorMes);
  EXPECT_EQ(c.remuneracao.dsc_sal_var, "comissão");
  EXPECT_EQ(c.duracao.tp_contr, TpTpContr::PrazoDeterminado);
  EXPECT_DOUBLE_EQ(c.duracao.dt_term, Dh(2025, 2, 28));
  // The contract has a lower-case n. The conversion ignores case; without that the n would be an
  // unknown text, and an unknown text gives tpSim.
  EXPECT_EQ(c.duracao.clau_assec, TpSimNao::tpNao);
  EXPECT_EQ(c.duracao.obj_det, "");
  EXPECT_EQ(c.local_trab_geral.tp_insc, TpInsc::tiCNO);
  EXPECT_EQ(c.local_trab_geral.nr_insc, "112223330001");
  EXPECT_EQ(c.local_trab_geral.cnae, "6201501");
  EXPECT_EQ(c.hor_contratual.qtd_hrs_sem, 44);
  EXPECT_EQ(c.hor_contratual.tp_jornada, TpTpJornada::tjDemaisTiposJornada);
  EXPECT_EQ(c.hor_contratual.dsc_tp_jorn, "escala 5x2");
  EXPECT_EQ(c.hor_contratual.tmp_parc, TpTmpParc::tpLimitado30Horas);

  // Each schedule with its own intervals, in order.
  const auto& horario = c.hor_contratual.horario;
  ASSERT_EQ(horario.size(), 2u);
  EXPECT_EQ(horario[0].dia, TpTpDia::diSegundaFeira);
  EXPECT_EQ(horario[0].cod_hor_contrat, "H1");
  EXPECT_EQ(horario[0].hr_entr, "0800");
  EXPECT_EQ(horario[0].hr_saida, "1700");
  EXPECT_EQ(horario[0].dur_jornada, 480);
  EXPECT_EQ(horario[0].per_hor_flexivel, "N");
  // The intervals are collected per schedule: durations 60 and 15 for H1, 30 for H2. One shared
  // list would give three here.
  ASSERT_EQ(horario[0].horario_intervalo.size(), 2u);
  EXPECT_EQ(horario[0].horario_intervalo[0].dur_interv, 60);
  EXPECT_EQ(horario[0].horario_intervalo[0].ini_interv, "1200");
  EXPECT_EQ(horario[0].horario_intervalo[0].term_interv, "1300");
  EXPECT_EQ(horario[0].horario_intervalo[1].dur_interv, 15);
  EXPECT_EQ(horario[0].horario_intervalo[1].term_interv, "1515");
  EXPECT_EQ(horario[1].dia, TpTpDia::diDiaVariavel);
  EXPECT_EQ(horario[1].cod_hor_contrat, "H2");
  EXPECT_EQ(horario[1].dur_jornada, 420);
  ASSERT_EQ(horario[1].horario_intervalo.size(), 1u);
  EXPECT_EQ(horario[1].horario_intervalo[0].dur_interv, 30);
  EXPECT_EQ(horario[1].horario_intervalo[0].ini_interv, "1800");

  // Read after an event with a full contract, this one must still hold empty strings and no
  // schedule.
  const RetEventosCollectionItem& e2 = ret.ret_eventos[1];
  EXPECT_EQ(e2.recibo.nr_recibo, "1.1.2");
  EXPECT_EQ(e2.recibo.hash, "");
  EXPECT_EQ(e2.recibo.contrato.trabalhador.cpf_trab, "");
  EXPECT_TRUE(e2.recibo.contrato.hor_contratual.horario.empty());
}

// The published contract names funcao's name dscFuncao and the clause
// clauAsseg: both are read, in a well-formed answer and in text read by
// position alike, and the names read before still are.
TEST(LerRetConsultaLoteTest, ContractFieldsUnderThePublishedNames) {
  // Gives the contract under the published names. texto is taken by value, so the shared kContrato
  // stays as it is for the other rows. Leaving the opening bracket out of the search text makes
  // one pair match both the start tag and the end tag.
  auto publicado = [](std::string texto) {
    for (const auto& [de, para] : {std::pair<std::string, std::string>{"nmFuncao>", "dscFuncao>"},
                                   std::pair<std::string, std::string>{"clauAssec>", "clauAsseg>"}}) {
      // The search resumes behind the replacement just written, so new text is not searched again;
      // npos ends the loop.
      for (std::size_t at = texto.find(de); at != std::string::npos; at = texto.find(de, at + para.size())) {
        texto.replace(at, de.size(), para);
      }
    }
    return texto;
  };
  auto documento = [](const std::string& contrato) {
    return Retorno(Status(201) + Eventos(Evento(kId1, Processamento(201) + "<recibo><nrRecibo>1</nrRecibo>" + contrato +
                                                          "</recibo>")));
  };
  // The bracket added at the end leaves the answer no longer well formed, which is what sends the
  // last two rows down the reading by position. All four rows must end in the same values.
  struct Case {
    const char* name;
    std::string texto;
  } const kCases[] = {
      {"names read before, XML", documento(kContrato)},
      {"published names, XML", documento(publicado(kContrato))},
      {"names read before, by position", documento(kContrato) + "<"},
      {"published names, by position", documento(publicado(kContrato)) + "<"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RetConsultaLote ret;
    ASSERT_TRUE(LerRetConsultaLote(c.texto, ret));
    ASSERT_EQ(ret.ret_eventos.size(), 1u);
    EXPECT_EQ(ret.ret_eventos[0].recibo.contrato.info_contrato.funcao.nm_funcao, "Coordenadora");
    EXPECT_EQ(ret.ret_eventos[0].recibo.contrato.duracao.clau_assec, TpSimNao::tpNao);
    // This is funcao's own code, not the 252105 of cargo, which has the same element name and
    // comes earlier in the text.
    EXPECT_EQ(ret.ret_eventos[0].recibo.contrato.info_contrato.funcao.cod_cbo, "142105");
  }
}

// A code that is not known gives a fallback rather than an error, and empty text can follow
// another rule than unknown text: simNao gives tpNao for empty and tpSim for X, tmpParc gives
// tpNenhum for empty and tpNaoeTempoParcial for 4.
TEST(ConversoesTest, CodesWithoutRegardToCase) {
  struct Case {
    const char* name;
    int obtido;
    int esperado;
  };
  // Turns the different enum types into int, so one table can hold them all. The price is that a
  // failure prints bare numbers, and the row's name has to tell which conversion it was.
  auto n = [](auto e) { return static_cast<int>(e); };
  const Case kCases[] = {
      {"tpRegJor 1", n(StrToTpRegJor("1")), n(TpTpRegJor::rjSubmetidoHorarioTrabalho)},
      {"tpRegJor 3", n(StrToTpRegJor("3")), n(TpTpRegJor::rjFuncoesGerencia)},
      {"tpRegJor 5 unknown", n(StrToTpRegJor("5")), n(TpTpRegJor::rjSubmetidoHorarioTrabalho)},
      {"undSalFixo 2", n(StrToTpUndSalFixo("2")), n(TpUndSalFixo::sfPorDia)},
      {"undSalFixo 7", n(StrToTpUndSalFixo("7")), n(TpUndSalFixo::sfNaoaplicavel)},
      {"undSalFixo 8 unknown", n(StrToTpUndSalFixo("8")), n(TpUndSalFixo::sfPorHora)},
      {"tpContr 3", n(StrToTpContr("3")), n(TpTpContr::PrazoDeterminadoVincOcDeUmFato)},
      {"tpContr empty", n(StrToTpContr("")), n(TpTpContr::PrazoIndeterminado)},
      {"simNao S", n(StrToSimNao("S")), n(TpSimNao::tpSim)},
      {"simNao lower-case s", n(StrToSimNao("s")), n(TpSimNao::tpSim)},
      {"simNao N", n(StrToSimNao("N")), n(TpSimNao::tpNao)},
      {"simNao empty", n(StrToSimNao("")), n(TpSimNao::tpNao)},
      {"simNao unknown", n(StrToSimNao("X")), n(TpSimNao::tpSim)},
      {"tpJornada 2", n(StrToTpJornada("2")), n(TpTpJornada::tjCodigo2)},
      {"tpJornada 7", n(StrToTpJornada("7")), n(TpTpJornada::tjCodigo7)},
      {"tpJornada 8 unknown", n(StrToTpJornada("8")), n(TpTpJornada::tjCodigo1)},
      {"tpJornada 9", n(StrToTpJornada("9")), n(TpTpJornada::tjDemaisTiposJornada)},
      {"tmpParc 0", n(StrToTpTmpParc("0")), n(TpTmpParc::tpNaoeTempoParcial)},
      {"tmpParc 1", n(StrToTpTmpParc("1")), n(TpTmpParc::tpLimitado25Horas)},
      {"tmpParc 3", n(StrToTpTmpParc("3")), n(TpTmpParc::tpLimitado26Horas)},
      {"tmpParc empty", n(StrToTpTmpParc("")), n(TpTmpParc::tpNenhum)},
      {"tmpParc 4 unknown", n(StrToTpTmpParc("4")), n(TpTmpParc::tpNaoeTempoParcial)},
      {"dia 6", n(StrToTpDia("6")), n(TpTpDia::diSabado)},
      {"dia 8", n(StrToTpDia("8")), n(TpTpDia::diDiaVariavel)},
      {"dia 0 unknown", n(StrToTpDia("0")), n(TpTpDia::diSegundaFeira)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.obtido, c.esperado);
  }
}

// Only ASCII letters count as letters: ç and ã become an underscore each, so ação gives a__o. Dots
// stay, but the separators between them do not, so ../../x/y becomes .._.._x_y, one file name with
// no folder in it. The protocol and the event Id come through unchanged, so their files can be
// found by name.
TEST(NomeArquivoSeguroTest, OnlyLettersDigitsDotDashUnderscore) {
  struct Case {
    std::string nome;
    std::string seguro;
  };
  const Case kCases[] = {
      {kProtocolo, kProtocolo},
      {std::string(kId1) + "-S5002.xml", std::string(kId1) + "-S5002.xml"},
      {"../../x/y", ".._.._x_y"},
      {"/etc/passwd", "_etc_passwd"},
      {"a\\b:c*d?e f", "a_b_c_d_e_f"},
      // One "_" per character, whatever its length in UTF-8.
      {"ação", "a__o"},
      {"x\xF0\x9F\x98\x80y", "x_y"},
      {"x\x80\x80y", "x__y"},  // stray continuation bytes: one each
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(NomeArquivoSeguro(c.nome), c.seguro);
  }
}

// While it lives the process works in `pasta`, so a relative name that left
// the files folder would land below the test's folder, where it is seen.
class PastaDeTrabalho {
 public:
  // The old folder is noted in the initialiser, before the body changes it. The new folder has to
  // be created first, since changing to one that does not exist throws.
  explicit PastaDeTrabalho(const fs::path& pasta) : anterior_(fs::current_path()) {
    fs::create_directories(pasta);
    fs::current_path(pasta);
  }
  // Leaves pasta again when the test body ends, also after a failed assertion, and so before the
  // fixture's temporary folder object is destroyed.
  ~PastaDeTrabalho() { fs::current_path(anterior_); }
  PastaDeTrabalho(const PastaDeTrabalho&) = delete;
  PastaDeTrabalho& operator=(const PastaDeTrabalho&) = delete;

 private:
  fs::path anterior_;
};

// Runs whole queries without a network: the answer set in engine_.transporte is what Consultar
// receives, the requests sent are kept in pedidos, and files land below dir_. GoogleTest builds a
// new fixture for each test, so settings and records do not pass from one to another; the rows
// within one test do share them.
class ConsultaLoteTest : public ::testing::Test {
 protected:
  // The two-event return is the answer unless a test sets its own. path_salvar ends in a slash and
  // points to Docs, a folder that the fixture does not create: saving has to make it.
  void SetUp() override {
    ParametrosWebServices& p = engine_.parametros;
    p.producao_restrita = false;
    p.versao_df = 10.2;
    p.versao_df_nome = "v_S_01_02_00";
    p.path_salvar = docs_.string() + "/";
    engine_.transporte.resposta = Resposta(kRetornoDoisEventos);
  }

  ConsultaLote& consulta() { return ws_.consulta_lote(); }

  // Arquivos lists every file below the temporary folder, relative to it.
  std::vector<std::string> Arquivos() const {
    // Walks dir_ and not only Docs, so a file that ended up elsewhere in the folder is listed too.
    // Sorting is needed because the iteration order is unspecified, and generic_string gives
    // forward slashes on every platform. Folders are left out, so an empty Docs gives an empty
    // list.
    std::vector<std::string> nomes;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      if (e.is_regular_file()) nomes.push_back(fs::relative(e.path(), dir_.path()).generic_string());
    }
    std::sort(nomes.begin(), nomes.end());
    return nomes;
  }

  // The order of these members matters: docs_ is made from dir_ and ws_ is built on engine_, so
  // each must come after the one it needs. They are destroyed in reverse, ws_ first.
  testing::TempDir dir_;
  fs::path docs_ = dir_.path() / "Docs";
  testing::EngineDeTeste engine_;
  WebServices ws_{engine_, [] { return std::vector<std::string>{}; }};
};

// Fixes the exact bytes sent, down to the double blanks in the envelope's start tag, for both
// environments. The rows share one engine and differ in producao_restrita, which changes the
// address and leaves the request itself the same.
TEST_F(ConsultaLoteTest, RequestAndEnvelopeByteForByte) {
  struct Case {
    const char* name;
    bool producao_restrita;
    std::string url;
  };
  const Case kCases[] = {
      {"production", false,
       "https://webservices.consulta.esocial.gov.br/servicos/empregador/consultarloteeventos/"
       "WsConsultarLoteEventos.svc"},
      {"restricted production", true,
       "https://webservices.producaorestrita.esocial.gov.br/servicos/empregador/consultarloteeventos/"
       "WsConsultarLoteEventos.svc"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Requests pile up in pedidos from row to row, and the count of one below holds only after
    // clearing.
    engine_.transporte.pedidos.clear();
    engine_.parametros.producao_restrita = c.producao_restrita;
    ASSERT_TRUE(ws_.Consultar(kProtocolo));

    const std::string pedido_xml = std::string("<eSocial xmlns=\"") + kNsConsulta +
                                   "\"><consultaLoteEventos><protocoloEnvio>" + kProtocolo +
                                   "</protocoloEnvio></consultaLoteEventos></eSocial>";
    EXPECT_EQ(consulta().DadosMsg(), pedido_xml);
    ASSERT_EQ(engine_.transporte.pedidos.size(), 1u);
    const testing::PedidoHttp& pedido = engine_.transporte.pedidos[0];
    // Not signed: the declaration goes in front.
    EXPECT_EQ(pedido.conteudo, std::string(kDeclaracao) +
                                   "<soap:Envelope  xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"  "
                                   "xmlns:v1=\"http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/"
                                   "consulta/retornoProcessamento/v1_1_0\">"
                                   "<soap:Body><v1:ConsultarLoteEventos><v1:consulta>" +
                                   pedido_xml + "</v1:consulta></v1:ConsultarLoteEventos></soap:Body></soap:Envelope>");
    // Checks the same bytes against the service description and the schema, since an exact
    // comparison alone would also pass on a form the service does not describe. An empty string
    // means no complaint.
    EXPECT_EQ(
        testing::ErrosDoPedido(pedido.conteudo, "WsConsultarLoteEventos-v1_1_0.wsdl", "ConsultaLoteEventos-v1_0_0.xsd"),
        "");
    EXPECT_EQ(pedido.url, c.url);
    EXPECT_EQ(pedido.soap_action, kAcao);
    EXPECT_EQ(pedido.mime_type, "text/xml");
    EXPECT_EQ(pedido.authorization_header, "");
    EXPECT_TRUE(pedido.validate_return_code);
    // status_durante is the engine's status while the request was going out; by the time Consultar
    // returns it is back to stIdle.
    EXPECT_EQ(pedido.status_durante, StatusEsocial::stConsultaLote);
    EXPECT_EQ(engine_.Status(), StatusEsocial::stIdle);
    EXPECT_EQ(consulta().Servico(), kAcao);
    EXPECT_EQ(consulta().VersaoServico(), "10.20");
    EXPECT_EQ(consulta().Layout(), LayOut::LayConsultaLoteEventos);

    // The answer is extracted and read.
    EXPECT_EQ(consulta().RetWS(), kRetornoDoisEventos);
    EXPECT_EQ(consulta().ret_consulta_lote().status.cd_resposta, 201);
    ASSERT_EQ(consulta().ret_consulta_lote().ret_eventos.size(), 2u);
    EXPECT_EQ(consulta().ret_consulta_lote().ret_eventos[1].processamento.ocorrencias.size(), 2u);
  }
}

// The protocol comes from the message: escaped, it stays one text node and
// cannot add elements to the request.
// The contract check the request tests rely on refuses what departs from the
// service description: the forms the agent once wrote among them.
TEST(ContratoDoPedidoTest, RefusesEnvelopesThatDepartFromTheServiceDescription) {
  const std::string doc =
      std::string("<eSocial xmlns=\"") + kNsConsulta +
      "\"><consultaLoteEventos><protocoloEnvio>1.2</protocoloEnvio></consultaLoteEventos></eSocial>";
  const std::string servico =
      "http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/consulta/retornoProcessamento/v1_1_0";
  // Varies the three parts that the rows get wrong: the namespace bound to v1, the name of the
  // child of v1:ConsultarLoteEventos, and what that child holds. filho is used in both the start
  // tag and the end tag, so a wrong name still leaves the text well formed.
  auto envelope = [&](const std::string& ns, const std::string& filho, const std::string& conteudo) {
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:v1=\"" + ns +
           "\"><soap:Body><v1:ConsultarLoteEventos><v1:" + filho + ">" + conteudo + "</v1:" + filho +
           "></v1:ConsultarLoteEventos></soap:Body></soap:Envelope>";
  };
  struct Case {
    const char* name;
    std::string envelope;
    std::string erro;  // a part of the complaint; empty: none
  } const kCases[] = {
      {"the service description's form", envelope(servico, "consulta", doc), ""},
      {"v1 bound to the batch namespace",
       envelope("http://www.esocial.gov.br/schema/lote/eventos/envio/v1_1_1", "consulta", doc), "o Body"},
      {"child named loteEventos", envelope(servico, "loteEventos", doc), "não tem só"},
      {"no document", envelope(servico, "consulta", ""), "0 documentos"},
      {"document of the batch schema's namespace",
       envelope(servico, "consulta", "<eSocial xmlns=\"http://www.esocial.gov.br/schema/lote/eventos/envio/v1_1_1\"/>"),
       "eSocial"},
      {"not XML", "<soap:Envelope", "mal formado"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string erros =
        testing::ErrosDoPedido(c.envelope, "WsConsultarLoteEventos-v1_1_0.wsdl", "ConsultaLoteEventos-v1_0_0.xsd");
    // An empty erro needs its own branch: find with an empty text succeeds at position 0, so the
    // check in the else branch would pass whatever the complaint was.
    if (c.erro.empty()) {
      EXPECT_EQ(erros, "");
    } else {
      EXPECT_NE(erros.find(c.erro), std::string::npos) << erros;
    }
  }
}

TEST_F(ConsultaLoteTest, ProtocolWithXmlSpecialCharactersIsEscaped) {
  // The first half has the five characters XML reserves. The second half closes protocoloEnvio,
  // inserts an element and opens protocoloEnvio again, which would leave balanced tags and one
  // element more if it were copied in as it stands.
  const std::string protocolo = "1&2<3>\"4'</protocoloEnvio><extra/><protocoloEnvio>";
  ASSERT_TRUE(ws_.Consultar(protocolo));
  EXPECT_NE(consulta().DadosMsg().find("<protocoloEnvio>1&amp;2&lt;3&gt;&quot;4&apos;&lt;/protocoloEnvio&gt;"
                                       "&lt;extra/&gt;&lt;protocoloEnvio&gt;</protocoloEnvio>"),
            std::string::npos)
      << consulta().DadosMsg();

  std::string erro;
  // Reads the request back with libxml2 to see it as an XML parser on the receiving side would.
  // doc owns the tree and the nodes below are borrowed from it, so it must outlive them.
  const XmlDocPtr doc = ParseXmlMemory(consulta().DadosMsg(), "pedido", &erro);
  ASSERT_NE(doc, nullptr) << erro;
  xmlNode* raiz = xmlDocGetRootElement(doc.get());
  ASSERT_NE(raiz, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(raiz->name), "eSocial");
  xmlNode* consulta_el = xmlFirstElementChild(raiz);
  ASSERT_NE(consulta_el, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(consulta_el->name), "consultaLoteEventos");
  // One child under consultaLoteEventos and none under protocoloEnvio: the inserted extra is text,
  // not an element.
  EXPECT_EQ(xmlChildElementCount(consulta_el), 1u);
  xmlNode* protocolo_el = xmlFirstElementChild(consulta_el);
  ASSERT_NE(protocolo_el, nullptr);
  EXPECT_EQ(xmlChildElementCount(protocolo_el), 0u);
  // xmlNodeGetContent returns a string the caller must free, which XmlCharPtr takes over. Decoding
  // gives back the very protocol passed in, so it was escaped once and lost nothing.
  const XmlCharPtr texto(xmlNodeGetContent(protocolo_el));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(texto.get())), protocolo);

  // The envelope that went out parses too.
  ASSERT_EQ(engine_.transporte.pedidos.size(), 1u);
  EXPECT_NE(ParseXmlMemory(engine_.transporte.pedidos[0].conteudo, "envelope", &erro), nullptr) << erro;
}

// salvar governs the request and the answer, salvar_soap the two full envelopes, and either works
// without the other. Names begin with the protocol; ped-sit marks the request and sit the answer.
TEST_F(ConsultaLoteTest, SavedFilesAreNamedAfterTheProtocol) {
  struct Case {
    const char* name;
    bool salvar;
    bool salvar_soap;
    std::vector<std::string> arquivos;
  };
  const std::string p = std::string("Docs/") + kProtocolo;
  // Each list is in the order Arquivos gives: in -ped-sit-soap.xml the hyphen after sit sorts
  // before the dot of -ped-sit.xml.
  const Case kCases[] = {
      {"defaults", true, false, {p + "-ped-sit.xml", p + "-sit.xml"}},
      {"with the SOAP texts",
       true,
       true,
       {p + "-ped-sit-soap.xml", p + "-ped-sit.xml", p + "-sit-soap.xml", p + "-sit.xml"}},
      {"SOAP texts only", false, true, {p + "-ped-sit-soap.xml", p + "-sit-soap.xml"}},
      {"nothing saved", false, false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears what the row before saved; otherwise the last row, which expects no files, would
    // still see them.
    fs::remove_all(docs_);
    engine_.parametros.salvar = c.salvar;
    engine_.parametros.salvar_soap = c.salvar_soap;
    ASSERT_TRUE(ws_.Consultar(kProtocolo));
    EXPECT_EQ(Arquivos(), c.arquivos);
    // Holds in every row, also in those that save no such file: the name is formed either way.
    EXPECT_EQ(consulta().PathNome(), std::string(kProtocolo) + "-sit.xml");
    if (c.salvar) {
      EXPECT_EQ(testing::ReadFile(docs_ / (std::string(kProtocolo) + "-ped-sit.xml")),
                kDeclaracao + consulta().DadosMsg());
      EXPECT_EQ(testing::ReadFile(docs_ / (std::string(kProtocolo) + "-sit.xml")), kDeclaracao + kRetornoDoisEventos);
    }
    if (c.salvar_soap) {
      EXPECT_EQ(testing::ReadFile(docs_ / (std::string(kProtocolo) + "-sit-soap.xml")),
                kDeclaracao + Resposta(kRetornoDoisEventos));
    }
  }
}

// With no protocol to name the files, both take a time stamp of 14 digits. It has to be one stamp
// for the pair: two readings of the clock could fall in different seconds and separate the request
// from its answer.
TEST_F(ConsultaLoteTest, EmptyProtocolNamesTheFilesWithOneTimeStamp) {
  ASSERT_TRUE(ws_.Consultar(""));
  EXPECT_NE(consulta().DadosMsg().find("<protocoloEnvio></protocoloEnvio>"), std::string::npos);
  const std::vector<std::string> arquivos = Arquivos();
  ASSERT_EQ(arquivos.size(), 2u);
  // The folder part Docs/ takes 5 characters, and the next 14 are the stamp. The size was asserted
  // above, so arquivos[0] exists.
  const std::string stamp = arquivos[0].substr(5, 14);
  EXPECT_TRUE(std::regex_match(stamp, std::regex("20[0-9]{12}"))) << stamp;
  EXPECT_EQ(arquivos, (std::vector<std::string>{"Docs/" + stamp + "-ped-sit.xml", "Docs/" + stamp + "-sit.xml"}));
  EXPECT_EQ(consulta().PathNome(), stamp + "-sit.xml");
}

// A query answer written with prefixes, its namespaces on the envelope, the
// evento start tags with evtDupl, single quotes and their attributes in
// another order, references for accents and escaped markup in a description:
// read as the unprefixed answer is, every part saved standing on its own.
TEST_F(ConsultaLoteTest, PrefixedAnswerWithTheNamespacesOnTheEnvelope) {
  const std::string rp = "http://www.esocial.gov.br/schema/lote/eventos/envio/retornoProcessamento/v1_3_0";
  const std::string ev = "http://www.esocial.gov.br/schema/evt/retornoEvento/v1_2_1";
  const std::string tot_ns = "http://www.esocial.gov.br/schema/evt/evtBasesTrab/v_S_01_03_00";
  // The Id of the inner retornoEvento is the event's with an R in front, so a reader that took the
  // inner one would fail the id checks. The local names eSocial and retornoEvento occur at two
  // levels here, in ns2 and in ns3, so a search by local name has to start at the right level.
  auto evento = [&](const std::string& id, const std::string& atributos, const std::string& processamento,
                    const std::string& depois) {
    return "<ns2:evento " + atributos + "><ns2:retornoEvento><ns3:eSocial><ns3:retornoEvento Id='R" + id +
           "'><ns3:ideEmpregador><ns3:tpInsc>1</ns3:tpInsc><ns3:nrInsc>11222333</ns3:nrInsc></ns3:ideEmpregador>"
           "<ns3:recepcao><ns3:tpAmb>2</ns3:tpAmb><ns3:dhRecepcao>2024-03-05T14:07:09.5-03:00</ns3:dhRecepcao>"
           "<ns3:versaoAppRecepcao>1.0</ns3:versaoAppRecepcao></ns3:recepcao><ns3:processamento>" +
           processamento + "</ns3:processamento></ns3:retornoEvento></ns3:eSocial></ns2:retornoEvento>" + depois +
           "</ns2:evento>";
  };
  // tipo comes before codigo here, and the second occurrence has no localizacao at all, so fields
  // have to be found by name and not by place.
  const std::string ocorrencias =
      "<ns3:ocorrencias><ns3:ocorrencia><ns3:tipo>1</ns3:tipo><ns3:codigo>140</ns3:codigo>"
      "<ns3:descricao>Campo &lt;codigo&gt; inv&#225;lido</ns3:descricao><ns3:localizacao>/a</ns3:localizacao>"
      "</ns3:ocorrencia><ns3:ocorrencia><ns3:tipo>1</ns3:tipo><ns3:codigo>141</ns3:codigo>"
      "<ns3:descricao>&#x2260; do esperado</ns3:descricao></ns3:ocorrencia></ns3:ocorrencias>";
  const std::string resposta =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
      "xmlns:soap='http://schemas.xmlsoap.org/soap/"
      "envelope/' xmlns:ns1='http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/consulta/"
      "retornoProcessamento/v1_1_0' xmlns:ns2='" +
      rp + "' xmlns:ns3='" + ev + "' xmlns:t='" + tot_ns +
      "'><soap:Body><ns1:ConsultarLoteEventosResponse><ns1:ConsultarLoteEventosResult><ns2:eSocial>"
      "<ns2:retornoProcessamentoLoteEventos><ns2:status><ns2:cdResposta>201</ns2:cdResposta>"
      "<ns2:descResposta>Lote processado com sucesso</ns2:descResposta></ns2:status><ns2:retornoEventos>" +
      evento(kId1, std::string("evtDupl='true' Id='") + kId1 + "'",
             "<ns3:cdResposta>201</ns3:cdResposta><ns3:descResposta>Sucesso</ns3:descResposta>"
             "<ns3:versaoAppProcessamento>1.0</ns3:versaoAppProcessamento>"
             "<ns3:dhProcessamento>2024-03-05T14:07:10</ns3:dhProcessamento>",
             "<ns2:tot tipo='S5001'><t:eSocial><t:evtBasesTrab Id='ID5'/></t:eSocial></ns2:tot>") +
      evento(kId2, std::string("Id=\"") + kId2 + "\" evtDupl=\"0\"",
             "<ns3:cdResposta>401</ns3:cdResposta><ns3:descResposta>Evento rejeitado</ns3:descResposta>"
             "<ns3:versaoAppProcessamento>1.0</ns3:versaoAppProcessamento>"
             "<ns3:dhProcessamento>2024-03-05T14:07:11.25Z</ns3:dhProcessamento>" +
                 ocorrencias,
             "") +
      "</ns2:retornoEventos></ns2:retornoProcessamentoLoteEventos></ns2:eSocial></ns1:ConsultarLoteEventosResult>"
      "</ns1:ConsultarLoteEventosResponse></soap:Body></soap:Envelope>";
  engine_.transporte.resposta = resposta;
  ASSERT_TRUE(ws_.Consultar(kProtocolo));

  const RetConsultaLote& r = consulta().ret_consulta_lote();
  EXPECT_EQ(r.status.cd_resposta, 201);
  EXPECT_EQ(r.status.desc_resposta, "Lote processado com sucesso");
  ASSERT_EQ(r.ret_eventos.size(), 2u);
  const RetEventosCollectionItem& a = r.ret_eventos[0];
  const RetEventosCollectionItem& b = r.ret_eventos[1];
  EXPECT_EQ(a.id, kId1);
  EXPECT_TRUE(a.evt_dupl);
  EXPECT_EQ(b.id, kId2);
  EXPECT_FALSE(b.evt_dupl);
  EXPECT_EQ(a.ide_empregador.nr_insc, "11222333");
  EXPECT_EQ(a.recepcao.tp_amb, TipoAmbiente::taHomologacao);
  EXPECT_DOUBLE_EQ(a.recepcao.dh_recepcao, EncodeDateTime({2024, 3, 5, 14, 7, 9, 0}));
  EXPECT_EQ(a.processamento.cd_resposta, 201);
  EXPECT_DOUBLE_EQ(a.processamento.dh_processamento, EncodeDateTime({2024, 3, 5, 14, 7, 10, 0}));
  // The text 14:07:11.25Z gives 14:07:11: the fraction is dropped and the Z is passed over, like
  // the -03:00 of dhRecepcao.
  EXPECT_DOUBLE_EQ(b.processamento.dh_processamento, EncodeDateTime({2024, 3, 5, 14, 7, 11, 0}));
  EXPECT_EQ(b.processamento.cd_resposta, 401);
  ASSERT_EQ(b.processamento.ocorrencias.size(), 2u);
  EXPECT_EQ(b.processamento.ocorrencias[0].codigo, 140);
  EXPECT_EQ(b.processamento.ocorrencias[0].tipo, 1);
  // Decoded once: the escaped brackets become characters of the text, not markup, and reference
  // 225 becomes á.
  EXPECT_EQ(b.processamento.ocorrencias[0].descricao, "Campo <codigo> inválido");
  EXPECT_EQ(b.processamento.ocorrencias[0].localizacao, "/a");
  EXPECT_EQ(b.processamento.ocorrencias[1].codigo, 141);
  EXPECT_EQ(b.processamento.ocorrencias[1].descricao, "\xE2\x89\xA0 do esperado");
  EXPECT_EQ(b.processamento.ocorrencias[1].localizacao, "");

  // The saved answer, each event's part and the totalizer stand on their own.
  const std::string sit = testing::ReadFile(docs_ / (std::string(kProtocolo) + "-sit.xml"));
  EXPECT_EQ(sit, kDeclaracao + consulta().RetWS());
  // RetWS has lost the envelope that declared ns2, ns3 and t. It can pass the schema only because
  // the declarations it needs were carried into it.
  EXPECT_EQ(testing::ErrosDeEsquema(consulta().RetWS(), "RetornoProcessamentoLote-v1_3_0.xsd"), "");
  for (const RetEventosCollectionItem& e : r.ret_eventos) {
    SCOPED_TRACE(e.id);
    testing::XmlLido parte(e.xml);
    EXPECT_EQ(testing::XmlLido::Namespace(parte.Raiz()), rp);
    EXPECT_EQ(testing::XmlLido::Atributo(parte.Raiz(), "Id"), e.id);
    EXPECT_EQ(testing::XmlLido::ErrosDeEsquema(parte.Primeiro("eSocial"), "RetornoEvento-v1_2_1.xsd"), "");
    // From the end of the start tag on, the part is an unchanged stretch of RetWS. The start tag
    // is left out of the comparison because the declarations added to it are not there in the
    // answer.
    EXPECT_NE(consulta().RetWS().find(e.xml.substr(e.xml.find('>'))), std::string::npos);  // as written
  }
  ASSERT_EQ(a.tot.size(), 1u);
  EXPECT_EQ(a.tot[0].tipo, "S5001");
  EXPECT_EQ(a.tot[0].xml, "<t:eSocial xmlns:t=\"" + tot_ns + "\"><t:evtBasesTrab Id='ID5'/></t:eSocial>");
  EXPECT_EQ(testing::ReadFile(docs_ / (std::string(kId1) + "-S5001.xml")), kDeclaracao + a.tot[0].xml);
}

TEST_F(ConsultaLoteTest, TotalizersAreSavedBesideTheAnswer) {
  // The empty S5011 gives no file.
  engine_.transporte.resposta = Resposta(
      Retorno(Status(201) + Eventos(Evento(kId1, Processamento(201),
                                           "<tot tipo=\"S5002\">" + kTotS5002 + "</tot><tot tipo=\"S5011\"></tot>"))));
  ASSERT_TRUE(ws_.Consultar(kProtocolo));
  ASSERT_EQ(consulta().ret_consulta_lote().ret_eventos.size(), 1u);
  // Both totalizers are in the record, the empty one too; being empty only keeps S5011 from
  // getting a file.
  ASSERT_EQ(consulta().ret_consulta_lote().ret_eventos[0].tot.size(), 2u);
  const std::string p = std::string("Docs/") + kProtocolo;
  EXPECT_EQ(Arquivos(),
            (std::vector<std::string>{p + "-ped-sit.xml", p + "-sit.xml", "Docs/" + std::string(kId1) + "-S5002.xml"}));
  EXPECT_EQ(testing::ReadFile(docs_ / (std::string(kId1) + "-S5002.xml")), kDeclaracao + kTotS5002);

  // Without saving, no totalizer file either.
  fs::remove_all(docs_);
  // The answer is still the one with S5002, so the lack of files is due to salvar alone.
  engine_.parametros.salvar = false;
  ASSERT_TRUE(ws_.Consultar(kProtocolo));
  EXPECT_TRUE(Arquivos().empty());
}

// Names made from the message (protocol) or from the answer (event Id, tot
// tipo) cannot place a file outside the files folder.
TEST_F(ConsultaLoteTest, NamesFromMessageAndAnswerStayInTheDocsFolder) {
  // From a/b two steps up lead back to dir_, so ../../x/y taken literally would end at x/y below
  // dir_, where Arquivos lists it. From another working folder such a file could land where the
  // test does not look.
  const PastaDeTrabalho pasta(dir_.path() / "a" / "b");
  const std::string fora = (dir_.path() / "fora").string();  // absolute, beside Docs
  struct Case {
    const char* name;
    std::string protocolo;
    std::string id;
    std::string tipo;
    std::vector<std::string> arquivos;
  };
  // The expected names follow from NomeArquivoSeguro: ID1/../../z becomes ID1_.._.._z, and the
  // absolute path loses its slashes and stays a plain name inside Docs. In the last row the S5002
  // file sorts first, as a capital S comes before p and s.
  const Case kCases[] = {
      {"relative climbs",
       "../../x/y",
       "ID1/../../z",
       "S5002",
       {"Docs/.._.._x_y-ped-sit.xml", "Docs/.._.._x_y-sit.xml", "Docs/ID1_.._.._z-S5002.xml"}},
      // Types that are not a totalizer's are not made into names at all: they
      // could climb, or name a file of another kind (a batch document).
      {"type that climbs", "1.2.3", "ID1", "../S5002", {"Docs/1.2.3-ped-sit.xml", "Docs/1.2.3-sit.xml"}},
      {"type of another kind", "1.2.3", "20270105040948", "env-lot", {"Docs/1.2.3-ped-sit.xml", "Docs/1.2.3-sit.xml"}},
      {"type of an event file",
       "1.2.3",
       "1112223330000002026121312000000021",
       "S-2200-0",
       {"Docs/1.2.3-ped-sit.xml", "Docs/1.2.3-sit.xml"}},
      {"absolute paths",
       fora,
       fora,
       "S5002",
       {"Docs/" + NomeArquivoSeguro(fora) + "-S5002.xml", "Docs/" + NomeArquivoSeguro(fora) + "-ped-sit.xml",
        "Docs/" + NomeArquivoSeguro(fora) + "-sit.xml"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(docs_);
    engine_.transporte.resposta =
        Resposta(Retorno(Status(201) + Eventos(Evento(c.id, Processamento(201),
                                                      "<tot tipo=\"" + c.tipo + "\">" + kTotS5002 + "</tot>"))));
    ASSERT_TRUE(ws_.Consultar(c.protocolo));
    ASSERT_EQ(consulta().ret_consulta_lote().ret_eventos.size(), 1u);
    // The record keeps the Id as received, slashes and dots included; only the file name is
    // converted.
    EXPECT_EQ(consulta().ret_consulta_lote().ret_eventos[0].id, c.id);
    EXPECT_EQ(Arquivos(), c.arquivos);
  }
}

TEST_F(ConsultaLoteTest, AnswerWithoutResultLeavesInitialRecords) {
  // The first query fills the records with two events, so that finding them empty after the second
  // proves they were replaced.
  ASSERT_TRUE(ws_.Consultar(kProtocolo));
  ASSERT_EQ(consulta().ret_consulta_lote().ret_eventos.size(), 2u);

  // The next query replaces the records even when its answer has no result.
  engine_.transporte.resposta = "<s:Envelope><s:Body><Outra/></s:Body></s:Envelope>";
  // Consultar returns true although the answer has no result element, so true does not mean there
  // is something to read. The caller can tell by the empty RetWS and the code 0, while RetornoWS
  // still holds the raw answer.
  ASSERT_TRUE(ws_.Consultar(kProtocolo));
  EXPECT_EQ(consulta().RetWS(), "");
  EXPECT_EQ(consulta().RetornoWS(), engine_.transporte.resposta);
  EXPECT_EQ(consulta().protocolo(), kProtocolo);
  const RetConsultaLote& r = consulta().ret_consulta_lote();
  EXPECT_EQ(r.status.cd_resposta, 0);
  EXPECT_EQ(r.dados_rec_lote.protocolo, "");
  EXPECT_TRUE(r.ret_eventos.empty());
}

TEST_F(ConsultaLoteTest, ResultWithPrefixEscapedOrInCp1252) {
  std::string escapado;
  // Escapes the brackets only; quotes and references are copied as they stand. The whole return
  // thus becomes text inside the result element, and has to be unescaped before its elements can
  // be read.
  for (char ch : kRetornoDoisEventos) {
    if (ch == '<') escapado += "&lt;";
    else if (ch == '>') escapado += "&gt;";
    else escapado += ch;
  }
  struct Case {
    const char* name;
    std::string resposta;
    std::string desc_resposta;
  };
  // The first row uses the prefixes s and a without declaring them, and the result is found even
  // so. In the second, the single byte EA is ê in Windows-1252 but not valid UTF-8 before an n,
  // and the description must come back in UTF-8.
  const Case kCases[] = {
      {"prefixed result with escaped return",
       "<s:Envelope><s:Body><a:ConsultarLoteEventosResult>" + escapado +
           "</a:ConsultarLoteEventosResult></s:Body></s:Envelope>",
       "Resposta 201"},
      {"Windows-1252 bytes",
       Resposta(Retorno("<status><cdResposta>201</cdResposta><descResposta>Lote com advert\xEAncias"
                        "</descResposta></status>")),
       "Lote com advertências"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    engine_.transporte.resposta = c.resposta;
    ASSERT_TRUE(ws_.Consultar(kProtocolo));
    EXPECT_EQ(consulta().ret_consulta_lote().status.cd_resposta, 201);
    EXPECT_EQ(consulta().ret_consulta_lote().status.desc_resposta, c.desc_resposta);
  }
}

// A failed exchange surfaces as an EngineException whose text is the transport's own, with one
// line break in front and no name of the service or the call.
TEST_F(ConsultaLoteTest, TransportFailureHasNoPrefix) {
  engine_.transporte.falha = "Erro Interno: 7\r\nErro HTTP: 0\r\nURL: https://x\r\nErro: 7 - recusada\r\n";
  try {
    ws_.Consultar(kProtocolo);
    // Reached only when nothing was thrown; without it a query that swallowed the failure would
    // pass here.
    FAIL() << "a failed exchange went unreported";
  } catch (const EngineException& e) {
    EXPECT_EQ(std::string(e.what()), "\r\n" + engine_.transporte.falha);
  }
  // The request was saved before sending; no answer file.
  EXPECT_EQ(Arquivos(), std::vector<std::string>{std::string("Docs/") + kProtocolo + "-ped-sit.xml"});
  // The status is reset when an exception leaves the query too, so the engine does not stay in
  // stConsultaLote.
  EXPECT_EQ(engine_.Status(), StatusEsocial::stIdle);
}

// Having no address for the query stops it before anything is saved or sent: the only file left is
// the ini itself, unlike a failed exchange, which leaves the request file behind.
TEST_F(ConsultaLoteTest, MissingEndpointNamesTheCall) {
  // A service list that has an entry for sending batches and none for the query. It is written to
  // dir_, which is why Arquivos lists it below.
  engine_.parametros.ini_servicos =
      dir_.Write("eSocialServicos.ini", "[eSocial_P]\r\nEnviarLoteEventos=https://127.0.0.1/x\r\n").string();
  try {
    ws_.Consultar(kProtocolo);
    FAIL() << "sent without an endpoint";
  } catch (const EngineException& e) {
    EXPECT_STREQ(e.what(), "URL não definida para: TConsultaLote");
  }
  EXPECT_TRUE(engine_.transporte.pedidos.empty());
  EXPECT_EQ(Arquivos(), std::vector<std::string>{"eSocialServicos.ini"});
  EXPECT_EQ(engine_.Status(), StatusEsocial::stIdle);
}

}  // namespace
}  // namespace orvo
