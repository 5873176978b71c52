// The transmit command: fetches the generated batches from the HR back-end,
// loads each batch's events into the engine (signing what is not signed
// yet), sends the batch to eSocial's batch submission, records the protocol
// and the answer in the batch record and hands the batch back.
//
// Nothing is lost between eSocial and the HR back-end: every answered batch
// is journaled (LoteJournal) before its hand-back, and a run first hands back
// what an earlier run could not, without sending it to eSocial again.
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
  // TransmitirLotes loads, sends and hands back every batch with one engine
  // built for the employer of the first batch's first event.
  void TransmitirLotes(const std::vector<EsocialLoteXmlDTO*>& lotes, XDataClient& client, LoteJournal& journal);

  // DevolverLote journals the answered batch and hands it back; raises with a
  // text naming the batch and its protocol when the hand-back fails.
  void DevolverLote(EsocialLoteXmlDTO& lote, EsocialLoteService& service, LoteJournal& journal);

  // Events left without a signature: "<CodigoEvento>: <reason>".
  std::vector<std::string> falhas_;
};

}  // namespace orvo
