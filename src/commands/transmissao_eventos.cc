/*
 * Carries batches from the HR back-end to eSocial and their answers back. Process first empties
 * the journal, then fetches the new batches and passes them to TransmitirLotes, which takes each
 * one through loading, sending, recording the answer and DevolverLote before it touches the next.
 * An exception in one of these stages ends the run with an error, while events that fail to load
 * are gathered in falhas_ and reported after the last batch.
 */
#include "commands/transmissao_eventos.h"

#include <cmath>

#include "commands/carregar_eventos_lote.h"
#include "commands/lote_journal.h"
#include "commands/pre_assinatura_lotes.h"
#include "commands/ocorrencias.h"
#include "commands/token_helper.h"
#include "esocial/esocial_engine.h"
#include "hrapi/esocial_dto.h"
#include "hrapi/esocial_lote_service.h"
#include "hrapi/xdata_client.h"
#include "hrapi/xdata_json_writer.h"
#include "platform/date_time.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "webservices/envio_lote.h"

namespace orvo {
namespace {

// Gives the eSocial event group number; table events, and any type without a case of its own, fall
// to group 1.
int Grupo(EnumTipoEvento tipo) {
  switch (tipo) {
    case EnumTipoEvento::evtNaoPeriodico:
      return 2;
    case EnumTipoEvento::evtPeriodico:
      return 3;
    case EnumTipoEvento::evtTabela:
      break;
  }
  return 1;
}

// RegistrarRetorno writes eSocial's answer into the batch record; new
// occurrence records go to the client's pool, which owns the batch too.
void RegistrarRetorno(EsocialLoteXmlDTO& lote, const EnvioLote& envio, XDataClient& client) {
  const RetEnvioLote& ret = envio.ret_envio_lote();
  lote.xml = envio.DadosMsg();
  lote.numero_protocolo = ret.dados_rec_lote.protocolo;
  const int codigo = ret.status.cd_resposta;
  // Code 101 means received and awaiting processing. This path returns before the response code
  // and description are written, so those fields keep their earlier values.
  if (codigo == 101) {
    lote.status = EnumEventoLoteStatus::AGUARDANDO_PROCESSAMENTO;
    // The submission answer carries no estimate; a stored day count of 0
    // would read as 1899-12-30, so the record keeps what it had.
    if (ret.status.tempo_estimado_conclusao > 0) {
      // The estimate comes in seconds and the record counts in days: 43200 seconds adds 0.5, half
      // a day.
      lote.tempo_estimado_conclusao = Now() + ret.status.tempo_estimado_conclusao / 86400.0;
    }
    return;
  }
  lote.codigo_resposta = codigo;
  lote.descricao = ret.status.desc_resposta;
  // Codes 201 to 203 count as sent; any other code except 101 marks the batch inconsistent, and
  // only then are the occurrences copied.
  if (codigo >= 201 && codigo <= 203) {
    lote.status = EnumEventoLoteStatus::ENVIADO;
    return;
  }
  lote.status = EnumEventoLoteStatus::INCONSISTENTE;
  AdicionarOcorrenciasLote(ret.status.ocorrencias, lote, client);
}

}  // namespace

void TransmissaoEventos::Process() {
  // These three lines stand outside the try blocks, so a token that cannot be read leaves Process
  // as an exception instead of going through SetError.
  std::unique_ptr<XDataClient> client = CreateXDataClient();
  EsocialLoteService service(*client);
  LoteJournal journal(PathFromUtf8(StateFolder()), client->base_url(), TokenHelper(app_message_.token).GetSlug());

  // Batches an earlier run sent to eSocial but could not hand back go first,
  // in order, and are never sent again.
  try {
    // The first entry that fails ends the run: it and the later ones stay in the journal, and no
    // new batch is fetched.
    for (const LoteJournal::Entry& entry : journal.Pending()) {
      try {
        service.ProcessarLoteEnviadoCorpo(entry.body);
      } catch (const std::exception& e) {
        throw std::runtime_error("O lote " + entry.lote_id + " já enviado ao eSocial (protocolo " + entry.protocolo +
                                 ") ainda não foi devolvido ao servidor de RH: " + e.what());
      }
      // Removal comes after acceptance, so a process killed between the two hands the same entry
      // back again on the next run.
      journal.Remove(entry);
      logger_->info("Lote devolvido de uma execução anterior: lote={} protocolo={}", entry.lote_id, entry.protocolo);
    }
  } catch (const std::exception& e) {
    SetError("ERROR_TRANS", e.what());
    return;
  }

  std::vector<EsocialLoteXmlDTO*> lotes;
  try {
    if (auto gerados = service.GetLotesGerados()) lotes = std::move(*gerados);
  } catch (const std::exception& e) {
    SetError("ERROR_LOTE", std::string("Erro ao obter lote(s) gerado(s)\r\nMsg") + e.what());
    return;
  }

  try {
    TransmitirLotes(lotes, *client, journal);
  } catch (const std::exception& e) {
    SetError("ERROR_TRANS", e.what());
    return;
  }

  // Reached only after every batch had its turn, so this error can be set although batches were
  // sent and handed back.
  if (!falhas_.empty()) {
    SetError("Erro ao carregar XML", DescricaoFalhas(falhas_));
    return;
  }
  SetSuccess("SUCCESS_TRANS", "Lote(s) transmitido(s) com sucesso");
}

void TransmissaoEventos::TransmitirLotes(const std::vector<EsocialLoteXmlDTO*>& lotes, XDataClient& client,
                                         LoteJournal& journal) {
  std::unique_ptr<EsocialEngine> engine = CreateEsocialEngine(IdEmpregadorDosLotes(lotes, "transmitir"));
  EsocialLoteService service(client);
  Eventos& eventos = engine->eventos();
  PreAssinaturaLotes pre_assinatura(*engine, lotes, logger_);

  for (std::size_t i = 0; i < lotes.size(); ++i) {
    EsocialLoteXmlDTO* lote = lotes[i];
    // One engine serves all batches, so the events of the previous one must be cleared or they
    // would be sent again.
    eventos.Clear();
    if (lote->eventos_pendentes_xml_dto.empty()) {
      // Nothing is sent for a batch without events; it goes back unchanged.
      service.ProcessarLoteEnviado(*lote);
      continue;
    }
    // The first event's type sets the group for the whole batch; front() needs the check for an
    // empty batch above.
    const int grupo = Grupo(lote->eventos_pendentes_xml_dto.front()->tipo_evento);
    // The first callback reports a loading error at once; the second runs before each event and
    // moves the pre-signing window along.
    for (std::string& falha : CarregarEventosLote(
             eventos, *lote, [this](const std::string& erro) { SetError("Erro ao carregar XML", erro); },
             [&](std::size_t evento) { pre_assinatura.AntesDoEvento(i, evento); })) {
      falhas_.push_back(std::move(falha));
    }
    pre_assinatura.DepoisDoLote(i);
    engine->Enviar(grupo);
    // Reads the answer the engine holds from the call just made, so it must run before the next
    // Enviar.
    RegistrarRetorno(*lote, engine->envio_lote(), client);
    logger_->info("Lote enviado: lote={} protocolo={} código={}", lote->id, lote->numero_protocolo,
                  engine->envio_lote().ret_envio_lote().status.cd_resposta);
    // A failed hand-back throws out of the loop, so the remaining batches are not sent in this
    // run.
    DevolverLote(*lote, service, journal);
  }
}

void TransmissaoEventos::DevolverLote(EsocialLoteXmlDTO& lote, EsocialLoteService& service, LoteJournal& journal) {
  // Serialised once, so the journal and the hand-back carry the same text.
  const std::string corpo = WriteXDataBody(lote);
  std::optional<LoteJournal::Entry> entry;
  try {
    entry = journal.Add(lote.numero_protocolo, lote.id, corpo);
  } catch (const std::exception& e) {
    // The hand-back below is still the first place the answer should reach.
    logger_->error("Lote {} (protocolo {}) não registrado antes da devolução: {}", lote.id, lote.numero_protocolo,
                   e.what());
  }
  try {
    service.ProcessarLoteEnviadoCorpo(corpo);
  } catch (const std::exception& e) {
    // The journal entry, if one was written, stays in place here for the next run to hand back.
    throw std::runtime_error("O lote " + lote.id + " foi enviado ao eSocial (protocolo " + lote.numero_protocolo +
                             ") mas não foi devolvido ao servidor de RH: " + e.what());
  }
  if (entry) journal.Remove(*entry);
}

}  // namespace orvo
