#include "commands/pre_assinatura_lotes.h"

#include <thread>

#include <spdlog/spdlog.h>

#include "commands/carregar_eventos_lote.h"
#include "esocial/esocial_engine.h"
#include "hrapi/esocial_dto.h"
#include "platform/settings.h"

namespace orvo {

// The road takes a signed event in a little less time than a worker signs
// one, so a few workers keep it from ever waiting; more only contend for the
// shared key and the caches and cost CPU time for no speed (measured with
// bench/commands/sign_ahead.py: 15 workers spent a quarter more CPU time per
// event than 3 or 4, at the same wall time). On one core there is nothing to
// sign ahead with.
constexpr long long kMaisTrabalhadores = 4;

unsigned TrabalhadoresAssinatura(std::size_t eventos) {
  const long long nucleos = std::max(1u, std::thread::hardware_concurrency());
  const long long padrao = nucleos < 2 ? 0 : std::min(nucleos, kMaisTrabalhadores);
  const long long pedido = settings::GetInt(settings::kSignWorkers, padrao, 0, 64);
  return static_cast<unsigned>(std::min<long long>(pedido, static_cast<long long>(eventos)));
}

PreAssinaturaLotes::PreAssinaturaLotes(EsocialEngine& engine, const std::vector<EsocialLoteXmlDTO*>& lotes,
                                       std::shared_ptr<spdlog::logger> logger)
    : engine_(engine), lotes_(lotes), logger_(std::move(logger)) {
  std::size_t eventos = 0;
  for (const EsocialLoteXmlDTO* lote : lotes_) eventos += lote->eventos_pendentes_xml_dto.size();
  trabalhadores_ = TrabalhadoresAssinatura(eventos);
}

void PreAssinaturaLotes::AntesDoEvento(std::size_t lote, std::size_t evento) {
  if (trabalhadores_ == 0) return;
  if (!iniciada_) {
    // The road opens the key itself (asking for a PIN or password where it
    // would anyway); the workers start with the first event after that.
    if (!engine_.IniciarPreAssinatura(trabalhadores_)) return;
    iniciada_ = true;
    logger_->info("Assinatura antecipada: {} trabalhador(es), a partir do evento {} do lote {}", trabalhadores_,
                  evento + 1, lote + 1);
    AgendarLote(lote, evento);
    // The loop below adds the next batch in this same call. It is a loop because the transmit
    // command makes no call for a batch without events, so the road can skip ahead.
    proximo_lote_ = lote + 1;
  }
  while (proximo_lote_ <= lote + 1 && proximo_lote_ < lotes_.size()) AgendarLote(proximo_lote_++, 0);
}

void PreAssinaturaLotes::DepoisDoLote(std::size_t lote) {
  if (PreAssinaturaEventos* pre = engine_.pre_assinatura()) pre->Descartar(lote);
}

void PreAssinaturaLotes::AgendarLote(std::size_t lote, std::size_t desde_evento) {
  PreAssinaturaEventos& pre = *engine_.pre_assinatura();
  const auto& eventos = lotes_[lote]->eventos_pendentes_xml_dto;
  for (std::size_t i = desde_evento; i < eventos.size(); ++i) {
    if (eventos[i]->xml.IsNull()) continue;
    for (std::string& peca : engine_.eventos().PecasParaAssinar(TextoParaEngine(eventos[i]->xml.Value()))) {
      pre.Agendar(std::move(peca), lote);
    }
  }
}

}  // namespace orvo
