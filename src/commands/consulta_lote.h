// The query command: fetches from the HR back-end the batch that eSocial
// received under the message's protocol, asks eSocial's batch query for its
// processing result, writes the result into the batch and into each of its
// events (status, receipt, occurrences, the event's part of the answer) and
// stores the batch back.
//
// Nothing is stored back when any step fails; the query can simply run again,
// as eSocial keeps the result. Events already in a final status are never
// changed again.
#pragma once

#include <string>

#include "commands/comunicacao_esocial.h"

namespace orvo {

struct EsocialLoteXmlDTO;

namespace processos {

class ConsultaLote : public ComunicacaoEsocial {
 public:
  using ComunicacaoEsocial::ComunicacaoEsocial;

 protected:
  // Validate refuses a message without a protocol ("protocolo não
  // informado") or with an empty one ("protocolo não pode estar em branco").
  void Validate() override;
  void Process() override;

 private:
  // ProcessarConsulta queries eSocial for `protocolo` with an engine built
  // for the employer of the batch's first event and writes the answer into
  // the batch and its events; new occurrence records go to `client`'s pool,
  // which owns the batch too. Raises on every failure.
  void ProcessarConsulta(EsocialLoteXmlDTO& lote, const std::string& protocolo, XDataClient& client);
};

// ExtrairEventoRetorno returns the evento element of `documento` whose start
// tag is exactly <evento Id="`id_evento`">, through its first </evento>;
// empty when there is no such start tag or no end tag after it.
std::string ExtrairEventoRetorno(const std::string& id_evento, const std::string& documento);

}  // namespace processos
}  // namespace orvo
