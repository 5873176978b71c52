// Keeps the engine's pre-signing a window of batches ahead of a command's
// road: once the road has opened a key held in software, the unsigned events
// of the current batch (from the event being loaded on) and of the next one
// are handed to the workers; each batch's leftovers are dropped when the road
// leaves it, so memory holds at most about two batches of signed texts.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace spdlog {
class logger;
}  // namespace spdlog

namespace orvo {

class EsocialEngine;
struct EsocialLoteXmlDTO;

// TrabalhadoresAssinatura is the number of pre-signing workers: the setting
// ORVO_SIGN_WORKERS (0 turns pre-signing off, up to 64), else the number of
// cores up to 4 (none on one core), and never more than `eventos`. Raises SettingsError for a bad value.
unsigned TrabalhadoresAssinatura(std::size_t eventos);

class PreAssinaturaLotes {
 public:
  // The engine and the batches outlive this object. The start of signing
  // ahead is logged.
  PreAssinaturaLotes(EsocialEngine& engine, const std::vector<EsocialLoteXmlDTO*>& lotes,
                     std::shared_ptr<spdlog::logger> logger);

  // AntesDoEvento is called on the road before event `evento` of batch
  // `lote` is loaded.
  void AntesDoEvento(std::size_t lote, std::size_t evento);
  // DepoisDoLote is called when the road leaves batch `lote`.
  void DepoisDoLote(std::size_t lote);

 private:
  void AgendarLote(std::size_t lote, std::size_t desde_evento);

  EsocialEngine& engine_;
  const std::vector<EsocialLoteXmlDTO*>& lotes_;
  std::shared_ptr<spdlog::logger> logger_;
  unsigned trabalhadores_ = 0;
  bool iniciada_ = false;
  std::size_t proximo_lote_ = 0;  // the first batch not handed to the workers
};

}  // namespace orvo
