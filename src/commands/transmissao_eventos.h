// The transmit command: fetches the generated batches from the HR back-end,
// loads each batch's events into the engine (signing what is not signed
// yet), sends the batch to eSocial's batch submission, records the protocol
// and the answer in the batch record and hands the batch back.
//
// Each batch reaches eSocial at most once per decision of ours and no answer
// is lost: one run at a time per back-end and tenant (the journal's lock);
// the batch document is journaled (LoteJournal) before it is sent and the
// answer joins it on arrival; a run first settles what an earlier run left
// (hands back what the back-end does not hold yet, and stops on a batch
// whose answer never came, which it never sends again by itself); a list
// with a batch or an event twice is refused before anything is sent.
#pragma once

#include <string>
#include <vector>

#include "commands/comunicacao_esocial.h"

namespace orvo {

struct EsocialLoteXmlDTO;
class EsocialLoteService;
class LoteJournal;

class TransmissaoEventos : public ComunicacaoEsocial {
 public:
  using ComunicacaoEsocial::ComunicacaoEsocial;

 protected:
  void Validate() override {}
  void Process() override;

 private:
  // RetomarPendentes settles the journal's entries of earlier runs; raises
  // with the text for the user when the run must stop.
  void RetomarPendentes(LoteJournal& journal, EsocialLoteService& service);

  // TransmitirLotes loads, sends and hands back every batch with one engine
  // built for the employer of the first batch's first event.
  void TransmitirLotes(const std::vector<EsocialLoteXmlDTO*>& lotes, XDataClient& client, LoteJournal& journal);

  // Events left without a signature: "<CodigoEvento>: <reason>".
  std::vector<std::string> falhas_;
};

// VerificarDuplicados raises std::runtime_error naming both places when a
// batch Id is listed twice or an event Id is in two batches (or twice in
// one).
void VerificarDuplicados(const std::vector<EsocialLoteXmlDTO*>& lotes);

}  // namespace orvo
