/*
 * Finds the batch stored under a protocol, has eSocial queried for it, and copies the answer first
 * onto the batch and then onto the events it matches by Id. ProcessarConsulta edits the batch in
 * place, and Process hands it to AtualizarLote only after that call returns. Any std::exception on
 * the way becomes ERROR_CONSULT with the protocol in its text. Batch codes and event codes are
 * mapped separately, so one number can lead to different updates at the two levels.
 */
#include "commands/consulta_lote.h"

#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "commands/carregar_eventos_lote.h"
#include "commands/ocorrencias.h"
#include "esocial/esocial_engine.h"
#include "hrapi/esocial_dto.h"
#include "hrapi/esocial_lote_service.h"
#include "hrapi/xdata_client.h"
#include "platform/date_time.h"
#include "webservices/consulta_lote.h"

namespace orvo::processos {
namespace {

constexpr std::string_view kFimEvento = "</evento>";

// Codes 101, 201 and 202 return from inside the switch, so codigo_resposta and descricao then keep
// what the batch came with. Any other code falls through to INCONSISTENTE and records eSocial's
// code, text and occurrences.
void AplicarStatusLote(EsocialLoteXmlDTO& lote, const StatusRetorno& status, XDataClient& client) {
  switch (status.cd_resposta) {
    case 101: lote.status = EnumEventoLoteStatus::AGUARDANDO_PROCESSAMENTO; return;
    case 201:
      lote.status = EnumEventoLoteStatus::PROCESSADO;
      lote.ocorrencias.clear();
      return;
    case 202:
      lote.status = EnumEventoLoteStatus::PROCESSADO_COM_ADVERTENCIA;
      lote.ocorrencias.clear();
      return;
    default: break;
  }
  lote.status = EnumEventoLoteStatus::INCONSISTENTE;
  lote.codigo_resposta = status.cd_resposta;
  lote.descricao = status.desc_resposta;
  AdicionarOcorrenciasLote(status.ocorrencias, lote, client);
}

// The result text and the event's part of the answer are written for every code, while the status
// changes for every code except 301. Receipt number and hash are copied for 201 and 202 alone.
void AtualizarEvento(EventosPendentesXmlDTO& evento, const RetEventosCollectionItem& ret, const std::string& documento,
                     XDataClient& client) {
  const Processamento& p = ret.processamento;
  // The XML delivered with the item wins; otherwise the element is cut out of the whole answer by
  // the event's code, which gives empty text when it isn't found there.
  evento.xml_retorno_consulta = ret.xml.empty() ? ExtrairEventoRetorno(evento.codigo_evento, documento) : ret.xml;
  evento.resultado_processamento = std::to_string(p.cd_resposta) + " - " + p.desc_resposta;
  switch (p.cd_resposta) {
    case 201:
      evento.status = EnumEventoStatus::PROCESSADO;
      evento.numero_recibo = ret.recibo.nr_recibo;
      evento.hash_recibo = ret.recibo.hash;
      return;
    case 202:
      evento.status = EnumEventoStatus::PROCESSADO_COM_ADVERTENCIA;
      AdicionarOcorrencias(p.ocorrencias, evento, client);
      evento.numero_recibo = ret.recibo.nr_recibo;
      evento.hash_recibo = ret.recibo.hash;
      return;
    case 301:
      // Still being processed: the status stays, the text says since when.
      evento.resultado_processamento =
          "301 - " + p.desc_resposta + " (" + FormatDateTime("dd/mm/yyyy hh:nn:ss", p.dh_processamento) + ")";
      return;
    default:
      evento.status = EnumEventoStatus::INCONSISTENTE;
      AdicionarOcorrencias(p.ocorrencias, evento, client);
      return;
  }
}

}  // namespace

void ConsultaLote::Validate() {
  if (app_message_.protocolo.IsNull()) throw std::runtime_error("protocolo não informado");
  if (app_message_.protocolo.Value().empty()) throw std::runtime_error("protocolo não pode estar em branco");
}

void ConsultaLote::Process() {
  // Copied before the try block so that the catch clause can still name the protocol.
  const std::string protocolo = app_message_.protocolo.Value();
  try {
    std::unique_ptr<XDataClient> client = CreateXDataClient();
    EsocialLoteService service(*client);
    // The batch belongs to the client's pool, so this pointer is good only while `client` lives.
    EsocialLoteXmlDTO* lote = service.GetLotePorProtocolo(protocolo);
    if (lote == nullptr) throw std::runtime_error("Lote não encontrado para o protocolo: " + protocolo);
    ProcessarConsulta(*lote, protocolo, *client);
    // Reached only when the query raised nothing, so a failed query never sends a half-updated
    // batch back.
    lote->consulting = false;
    service.AtualizarLote(*lote, true, 0);
    SetSuccess("SUCCESS_CONSULT", "Protocolo: " + protocolo + ". Consultado com sucesso");
  } catch (const std::exception& e) {
    SetError("ERROR_CONSULT", "Erro ao consultar o protocolo: " + protocolo + ". Erro Message: " + e.what());
  }
}

void ConsultaLote::ProcessarConsulta(EsocialLoteXmlDTO& lote, const std::string& protocolo, XDataClient& client) {
  std::unique_ptr<EsocialEngine> engine = CreateEsocialEngine(IdEmpregadorDosLotes({&lote}, "consultar"));
  engine->Consultar(protocolo);
  // The namespace qualifier is needed: inside processos the bare name means this command class,
  // not the web service type. Both references point into `engine`, which has to outlive them.
  const orvo::ConsultaLote& consulta = engine->consulta_lote();
  const RetConsultaLote& ret = consulta.ret_consulta_lote();
  // eSocial has no status 0: the answer could not be read (cut, or not an
  // answer of this service), and the batch must not be marked by it.
  if (ret.status.cd_resposta == 0) {
    throw std::runtime_error("O retorno da consulta do eSocial não pôde ser lido");
  }
  lote.xml_retorno_consulta = consulta.RetWS();
  AplicarStatusLote(lote, ret.status, client);
  logger_->info("Lote consultado: lote={} protocolo={} código={} eventos no retorno={}", lote.id, protocolo,
                ret.status.cd_resposta, ret.ret_eventos.size());
  // With any other code, such as 101 while the batch waits, the batch has its new status and its
  // events stay untouched.
  if (ret.status.cd_resposta != 201 && ret.status.cd_resposta != 202) return;
  if (lote.numero_protocolo != protocolo) return;

  const std::string& documento = lote.xml_retorno_consulta.Value();
  // The batch's events by code, the first of a code as the search before
  // found it, so an answer of many events is matched in one pass.
  std::unordered_map<std::string_view, EventosPendentesXmlDTO*> por_codigo;
  por_codigo.reserve(lote.eventos_pendentes_xml_dto.size());
  for (EventosPendentesXmlDTO* evento : lote.eventos_pendentes_xml_dto) {
    // The keys are views of the events' own codigo_evento, so those strings must not change while
    // the map is in use; AtualizarEvento leaves them alone.
    por_codigo.try_emplace(evento->codigo_evento, evento);
  }
  for (const RetEventosCollectionItem& item : ret.ret_eventos) {
    const auto achado = por_codigo.find(item.id);
    if (achado == por_codigo.end()) continue;
    EventosPendentesXmlDTO* evento = achado->second;
    // Checked per item, so once an event reaches a final status a second item with its Id is
    // ignored. After a 301 the status is unchanged and a later item still applies.
    if (evento->status == EnumEventoStatus::EM_PROCESSAMENTO || evento->status == EnumEventoStatus::ENVIADO) {
      AtualizarEvento(*evento, item, documento, client);
    }
  }
}

std::string ExtrairEventoRetorno(const std::string& id_evento, const std::string& documento) {
  // The closing quote is part of the search text, so an Id ending in 1 doesn't match a longer one
  // ending in 10.
  const std::string inicio = "<evento Id=\"" + id_evento + "\">";
  const auto pos = documento.find(inicio);
  if (pos == std::string::npos) return {};
  const auto fim = documento.find(kFimEvento, pos);
  if (fim == std::string::npos) return {};
  // The end tag is included: with the start at 10 and the 9-character end tag found at 50, the
  // length is 50 + 9 - 10 = 49.
  return documento.substr(pos, fim + kFimEvento.size() - pos);
}

}  // namespace orvo::processos
