/*
 * Runs one transmission from start to end: under the journal's lock it settles what earlier runs
 * left, fetches the generated batches, refuses duplicates, then loads, sends and hands back one
 * batch at a time. During a submission the engine calls back into a DiarioDoLote, which journals
 * the document before sending and turns the answer into the batch record and its serialised body.
 * That one body is both journaled and handed back, and its entry is removed only after the
 * hand-back succeeds. Failures travel as exceptions carrying text for the user, which Process
 * turns into error results.
 */
#include "commands/transmissao_eventos.h"

#include <map>
#include <optional>
#include <stdexcept>

#include "commands/carregar_eventos_lote.h"
#include "commands/lote_journal.h"
#include "commands/ocorrencias.h"
#include "commands/pre_assinatura_lotes.h"
#include "commands/token_helper.h"
#include "esocial/esocial_engine.h"
#include "hrapi/esocial_dto.h"
#include "hrapi/esocial_lote_service.h"
#include "hrapi/xdata_client.h"
#include "hrapi/xdata_json_writer.h"
#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/settings.h"
#include "webservices/envio_lote.h"
#include "webservices/falha_envio.h"

namespace orvo {
namespace {

// The group number passed to the engine's Enviar. Table events, and a value outside the enum, fall
// through to 1, so a new event type needs its own case here.
int Grupo(EnumTipoEvento tipo) {
  switch (tipo) {
    case EnumTipoEvento::evtNaoPeriodico: return 2;
    case EnumTipoEvento::evtPeriodico: return 3;
    case EnumTipoEvento::evtTabela: break;
  }
  return 1;
}

// RegistrarRetorno writes eSocial's answer into the batch record; new
// occurrence records go to the client's pool, which owns the batch too.
void RegistrarRetorno(EsocialLoteXmlDTO& lote, const EnvioLote& envio, XDataClient& client) {
  const RetEnvioLote& ret = envio.ret_envio_lote();
  // The batch document is built from the engine's texts; the record holds it
  // in the same text form as its events.
  lote.xml = Cp1252ToUtf8(envio.DadosMsg());
  lote.numero_protocolo = ret.dados_rec_lote.protocolo;
  const int codigo = ret.status.cd_resposta;
  // Code 101 leaves codigo_resposta and descricao as they were; only the other codes overwrite
  // them.
  if (codigo == 101) {
    lote.status = EnumEventoLoteStatus::AGUARDANDO_PROCESSAMENTO;
    // The submission answer carries no estimate; a stored day count of 0
    // would read as 1899-12-30, so the record keeps what it had.
    if (ret.status.tempo_estimado_conclusao > 0) {
      // The estimate arrives in seconds and the record counts in days: 43200 seconds adds 43200 /
      // 86400 = 0.5, half a day from now.
      lote.tempo_estimado_conclusao = Now() + ret.status.tempo_estimado_conclusao / 86400.0;
    }
    return;
  }
  lote.codigo_resposta = codigo;
  lote.descricao = ret.status.desc_resposta;
  // 201, 202 and 203 all count as sent, with the code and text above telling them apart. Any other
  // code, 301 for example, falls to INCONSISTENTE, the only outcome that stores occurrences.
  if (codigo >= 201 && codigo <= 203) {
    lote.status = EnumEventoLoteStatus::ENVIADO;
    return;
  }
  lote.status = EnumEventoLoteStatus::INCONSISTENTE;
  AdicionarOcorrenciasLote(ret.status.ocorrencias, lote, client);
}

// Shared by the run that loses the answer and by a later run that finds the unanswered entry, so
// the user reads the same explanation both times.
std::string TalvezRecebido(const LoteJournal::Entry& entry) {
  return "O lote " + entry.lote_id + " pode ter sido recebido pelo eSocial: foi enviado em " + entry.momento +
         " e a resposta não chegou. Ele não será enviado de novo sem a sua decisão: confira no eSocial se o lote foi "
         "recebido antes de transmiti-lo outra vez.";
}

// The journal's side of one submission: the intent before the batch goes
// out, the answer as soon as it is read.
class DiarioDoLote : public DiarioEnvio {
 public:
  // Keeps references to the journal, the batch and the client, so all three must outlive this
  // object.
  DiarioDoLote(LoteJournal& journal, EsocialLoteXmlDTO& lote, XDataClient& client,
               std::shared_ptr<spdlog::logger> logger)
      : journal_(journal), lote_(lote), client_(client), logger_(std::move(logger)) {}

  void AntesDeTransmitir(const EnvioLote& envio) override {
    try {
      // entry_ is filled only when Intencao returns. If it throws, entry_ stays empty, and
      // TransmitirLotes reads that as nothing having been sent.
      entry_ = journal_.Intencao(lote_.id, envio.DadosMsg());
    } catch (const std::exception& e) {
      throw std::runtime_error("O lote " + lote_.id + " não foi enviado: " + e.what());
    }
  }

  void AoReceberResposta(const EnvioLote& envio) override {
    // The record must be filled before it is serialised, or the body would lack the protocol and
    // status.
    RegistrarRetorno(lote_, envio, client_);
    corpo_ = WriteXDataBody(lote_);
    // Set before the journal write, so that a failed write there still lets TransmitirLotes hand
    // the batch back.
    respondido_ = true;
    try {
      // Dereferencing entry_ relies on AntesDeTransmitir having succeeded first for this batch.
      journal_.Respondido(*entry_, lote_.numero_protocolo, corpo_);
    } catch (const std::exception& e) {
      // The hand-back that follows is still the first place the answer goes.
      logger_->error("Resposta do lote {} (protocolo {}) não registrada antes da devolução: {}", lote_.id,
                     lote_.numero_protocolo, e.what());
    }
  }

  const std::optional<LoteJournal::Entry>& entry() const { return entry_; }
  bool respondido() const { return respondido_; }
  const std::string& corpo() const { return corpo_; }

 private:
  LoteJournal& journal_;
  EsocialLoteXmlDTO& lote_;
  XDataClient& client_;
  std::shared_ptr<spdlog::logger> logger_;
  std::optional<LoteJournal::Entry> entry_;
  bool respondido_ = false;
  std::string corpo_;
};

// DevolverLote hands the answered batch back and then drops its entry;
// raises with a text naming the batch and its protocol when the hand-back
// fails (the entry stays for the next run).
void DevolverLote(const EsocialLoteXmlDTO& lote, const std::string& corpo, EsocialLoteService& service,
                  LoteJournal& journal, const std::optional<LoteJournal::Entry>& entry) {
  try {
    service.ProcessarLoteEnviadoCorpo(corpo);
  } catch (const std::exception& e) {
    throw std::runtime_error("O lote " + lote.id + " foi enviado ao eSocial (protocolo " + lote.numero_protocolo +
                             ") mas não foi devolvido ao servidor de RH: " + e.what());
  }
  // Outside the try, so a failed removal is not reported as a failed hand-back.
  if (entry) journal.Remove(*entry);
}

}  // namespace

void VerificarDuplicados(const std::vector<EsocialLoteXmlDTO*>& lotes) {
  std::map<std::string, std::size_t> posicao_lote;
  std::map<std::string, std::string> lote_do_evento;
  for (std::size_t i = 0; i < lotes.size(); ++i) {
    const EsocialLoteXmlDTO& lote = *lotes[i];
    // emplace does not replace an existing key, so it->second is still the first position. For the
    // ids A, B, A the message names positions 1 and 3, counted from one.
    if (const auto [it, novo] = posicao_lote.emplace(lote.id, i); !novo) {
      throw std::runtime_error("O lote " + lote.id + " aparece duas vezes na lista de lotes gerados (posições " +
                               std::to_string(it->second + 1) + " e " + std::to_string(i + 1) + "); nada foi enviado.");
    }
    for (const EventosPendentesXmlDTO* evento : lote.eventos_pendentes_xml_dto) {
      // The map spans all batches. An event repeated inside one batch is caught too, and the
      // message then names that batch twice.
      if (const auto [it, novo] = lote_do_evento.emplace(evento->codigo_evento, lote.id); !novo) {
        throw std::runtime_error("O evento " + evento->codigo_evento + " está nos lotes " + it->second + " e " +
                                 lote.id + "; nada foi enviado.");
      }
    }
  }
}

void TransmissaoEventos::Process() {
  // The client, the token and the journal are set up outside any try, so an exception here, such
  // as an invalid token, leaves Process instead of becoming an error result.
  std::unique_ptr<XDataClient> client = CreateXDataClient();
  EsocialLoteService service(*client);
  LoteJournal journal(PathFromUtf8(StateFolder()), client->base_url(), TokenHelper(app_message_.token).GetSlug());

  // Declared outside the try so that the lock is held until Process returns; inside it, the lock
  // would be released before the first batch is sent.
  std::unique_ptr<FileLock> vez;
  try {
    const long long espera = settings::GetInt(settings::kTransmitWait, 15, 0, 3600);
    vez = journal.Travar(std::chrono::seconds(espera));
    if (vez == nullptr) {
      SetError("ERROR_TRANS",
               "Outra transmissão para este servidor de RH e esta empresa ainda está em andamento; nada foi enviado. "
               "Aguarde o fim dela e tente novamente.");
      return;
    }
    // Needs the lock: without it, the unanswered entry of a transmission still in progress would
    // look like one whose answer was lost.
    RetomarPendentes(journal, service);
  } catch (const std::exception& e) {
    SetError("ERROR_TRANS", e.what());
    return;
  }

  std::vector<EsocialLoteXmlDTO*> lotes;
  try {
    // A null result leaves the list empty. The pointers do not own the batches, which belong to
    // the client's pool, so the client must outlive the list.
    if (auto gerados = service.GetLotesGerados()) lotes = std::move(*gerados);
  } catch (const std::exception& e) {
    SetError("ERROR_LOTE", std::string("Erro ao obter lote(s) gerado(s)\r\nMsg") + e.what());
    return;
  }

  try {
    VerificarDuplicados(lotes);
    TransmitirLotes(lotes, *client, journal);
  } catch (const std::exception& e) {
    SetError("ERROR_TRANS", e.what());
    return;
  }

  // Reached only after the batches went through, so this error reports events that failed to load,
  // not a transmission that stopped.
  if (!falhas_.empty()) {
    SetError("Erro ao carregar XML", DescricaoFalhas(falhas_));
    return;
  }
  SetSuccess("SUCCESS_TRANS", "Lote(s) transmitido(s) com sucesso");
}

void TransmissaoEventos::RetomarPendentes(LoteJournal& journal, EsocialLoteService& service) {
  const LoteJournal::Pendencias pendencias = journal.Pending();
  // Checked before any entry is settled: one damaged record stops the run with the readable
  // entries untouched.
  if (!pendencias.danificados.empty()) {
    std::string nomes;
    for (const auto& p : pendencias.danificados) nomes += "\r\n" + Utf8FromPath(p);
    logger_->error("Registro(s) de lote enviado danificado(s) posto(s) de lado:{}", nomes);
    throw std::runtime_error(
        "Registro(s) de lote enviado danificado(s) ou de outro servidor, posto(s) de lado sem ser(em) devolvido(s); "
        "confira no servidor de RH e no eSocial os lotes a que se referem antes de transmitir de novo; nada foi "
        "enviado:" +
        nomes);
  }
  for (const LoteJournal::Entry& entry : pendencias.entries) {
    // Stops at the first unanswered entry. Entries before it are already settled and removed, so
    // the next run does not repeat them.
    if (!entry.respondido) {
      throw std::runtime_error(TalvezRecebido(entry) + " Nada foi enviado. Depois de conferir, remova o registro " +
                               Utf8FromPath(entry.path) + " para liberar a transmissão.");
    }
    // An answer without a protocol cannot be looked up, so its entry goes straight to the
    // hand-back below.
    if (!entry.protocolo.empty()) {
      // A back-end that already holds the protocol may have moved the batch
      // on (a query): handing back the old record would set it back.
      const EsocialLoteXmlDTO* guardado = nullptr;
      try {
        guardado = service.GetLotePorProtocolo(entry.protocolo);
      } catch (const std::exception& e) {
        throw std::runtime_error("O lote " + entry.lote_id + " já enviado ao eSocial (protocolo " + entry.protocolo +
                                 ") não pôde ser conferido no servidor de RH: " + e.what());
      }
      if (guardado != nullptr && guardado->numero_protocolo == entry.protocolo) {
        journal.Remove(entry);
        logger_->info("Lote de uma execução anterior já estava no servidor de RH: lote={} protocolo={}", entry.lote_id,
                      entry.protocolo);
        continue;
      }
    }
    try {
      service.ProcessarLoteEnviadoCorpo(entry.body);
    } catch (const std::exception& e) {
      throw std::runtime_error("O lote " + entry.lote_id + " já enviado ao eSocial (protocolo " + entry.protocolo +
                               ") ainda não foi devolvido ao servidor de RH: " + e.what());
    }
    // If the run dies between the hand-back and this removal, the entry stays; the next run finds
    // its protocol in the back-end and only drops the entry.
    journal.Remove(entry);
    logger_->info("Lote devolvido de uma execução anterior: lote={} protocolo={}", entry.lote_id, entry.protocolo);
  }
}

void TransmissaoEventos::TransmitirLotes(const std::vector<EsocialLoteXmlDTO*>& lotes, XDataClient& client,
                                         LoteJournal& journal) {
  std::unique_ptr<EsocialEngine> engine = CreateEsocialEngine(IdEmpregadorDosLotes(lotes, "transmitir"));
  EsocialLoteService service(client);
  Eventos& eventos = engine->eventos();
  // Declared after the engine, so it is destroyed first, as its reference to the engine requires.
  PreAssinaturaLotes pre_assinatura(*engine, lotes, logger_);

  for (std::size_t i = 0; i < lotes.size(); ++i) {
    EsocialLoteXmlDTO* lote = lotes[i];
    // One engine serves all batches; without this, the previous batch's events would still be
    // loaded alongside this one's.
    eventos.Clear();
    if (lote->eventos_pendentes_xml_dto.empty()) {
      // Nothing is sent for a batch without events; it goes back unchanged.
      service.ProcessarLoteEnviado(*lote);
      continue;
    }
    // The first event decides the group for the whole batch; the types of the others are not
    // looked at.
    const int grupo = Grupo(lote->eventos_pendentes_xml_dto.front()->tipo_evento);
    for (std::string& falha : CarregarEventosLote(
             eventos, *lote, [this](const std::string& erro) { SetError("Erro ao carregar XML", erro); },
             [&](std::size_t evento) { pre_assinatura.AntesDoEvento(i, evento); })) {
      falhas_.push_back(std::move(falha));
    }
    pre_assinatura.DepoisDoLote(i);

    DiarioDoLote diario(journal, *lote, client, logger_);
    // The engine gets a plain pointer to an object that lives for one iteration, so both the
    // failure path and the normal path reset it to null before going on.
    engine->envio_lote().set_diario(&diario);
    try {
      engine->Enviar(grupo);
    } catch (const std::exception& e) {
      engine->envio_lote().set_diario(nullptr);
      // A failure has four outcomes: answered, so hand back and rethrow; no entry, so nothing went
      // out; known not received, so the entry is dropped and a later run may send again; otherwise
      // in doubt, so the entry stays and RetomarPendentes stops the next run on it.
      if (diario.respondido()) {
        // The answer came and is journaled; what failed came after it (the
        // answer's file). The batch still goes back before the error.
        DevolverLote(*lote, diario.corpo(), service, journal, diario.entry());
        // Rethrows the engine's error. If the hand-back fails as well, its own exception, naming
        // the batch and protocol, takes this one's place.
        throw;
      }
      if (!diario.entry()) throw;  // nothing was sent
      if (NaoRecebido(engine->Transporte())) {
        journal.Remove(*diario.entry());
        throw;
      }
      throw std::runtime_error(std::string(e.what()) + "\r\n" + TalvezRecebido(*diario.entry()));
    }
    engine->envio_lote().set_diario(nullptr);
    logger_->info("Lote enviado: lote={} protocolo={} código={}", lote->id, lote->numero_protocolo,
                  engine->envio_lote().ret_envio_lote().status.cd_resposta);
    DevolverLote(*lote, diario.corpo(), service, journal, diario.entry());
  }
}

}  // namespace orvo
