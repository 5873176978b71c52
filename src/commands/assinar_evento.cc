/*
 * Process has the service generate the batches, takes over the list of pointers and gives it to
 * AssinarLotes, which loads batch after batch through one engine and hands each back. Failures
 * travel two ways: an exception ends the run with an error result, while events that could not be
 * signed collect in falhas_ and turn the reply into an error after the last batch has been handed
 * back.
 */
#include "commands/assinar_evento.h"

#include "commands/carregar_eventos_lote.h"
#include "commands/pre_assinatura_lotes.h"
#include "esocial/esocial_engine.h"
#include "hrapi/esocial_dto.h"
#include "hrapi/esocial_lote_service.h"
#include "hrapi/xdata_client.h"

namespace orvo {

void AssinarEvento::Process() {
  std::unique_ptr<XDataClient> client = CreateXDataClient();
  EsocialLoteService service(*client);

  std::vector<EsocialLoteXmlDTO*> lotes;
  try {
    service.GerarXmlEventosLote();
    if (auto gerados = service.GetLotesGerados()) lotes = std::move(*gerados);
  } catch (const std::exception& e) {
    SetError("ASSINAR_EVENTO", std::string("Erro ao assinar evento(s)\r\n") + e.what());
    return;
  }

  try {
    AssinarLotes(lotes, *client);
  } catch (const std::exception& e) {
    SetError("ERROR_ASS_EVT", e.what());
    return;
  }

  // This result replaces whatever the load callback set through SetError, so the reply lists all
  // failed events and not just the last one.
  if (!falhas_.empty()) {
    SetError("Erro ao carregar XML", DescricaoFalhas(falhas_));
    return;
  }
  SetSuccess("SUCCESS_ASS_EVT", "Evento(s) assinado(s) com sucesso");
}

void AssinarEvento::AssinarLotes(const std::vector<EsocialLoteXmlDTO*>& lotes, XDataClient& client) {
  std::unique_ptr<EsocialEngine> engine = CreateEsocialEngine(IdEmpregadorDosLotes(lotes, "assinar"));
  EsocialLoteService service(client);
  Eventos& eventos = engine->eventos();
  PreAssinaturaLotes pre_assinatura(*engine, lotes, logger_);

  for (std::size_t i = 0; i < lotes.size(); ++i) {
    EsocialLoteXmlDTO* lote = lotes[i];
    // The engine serves all batches, so the events of the previous one are dropped first;
    // otherwise they would still be in Gerados() when the next batch looks for its own.
    eventos.Clear();
    for (std::string& falha : CarregarEventosLote(
             eventos, *lote, [this](const std::string& erro) { SetError("Erro ao carregar XML", erro); },
             [&](std::size_t evento) { pre_assinatura.AntesDoEvento(i, evento); })) {
      falhas_.push_back(std::move(falha));
    }
    pre_assinatura.DepoisDoLote(i);
    service.ProcessarLoteEnviado(*lote);
  }
  logger_->info("Lotes assinados: {} lote(s), {} evento(s) com falha", lotes.size(), falhas_.size());
}

}  // namespace orvo
