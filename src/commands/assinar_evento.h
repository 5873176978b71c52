// The sign command: asks the HR back-end to generate the XML of its pending
// batches, signs every event with the certificate the user picks, and hands
// each batch back with the signed texts. Nothing is sent to eSocial.
#pragma once

#include <string>
#include <vector>

#include "commands/comunicacao_esocial.h"

namespace orvo {

struct EsocialLoteXmlDTO;

class AssinarEvento : public ComunicacaoEsocial {
 public:
  using ComunicacaoEsocial::ComunicacaoEsocial;

 protected:
  void Validate() override {}
  void Process() override;

 private:
  // AssinarLotes signs the events of every batch with one engine built for
  // the employer of the first batch's first event, handing each batch back.
  void AssinarLotes(const std::vector<EsocialLoteXmlDTO*>& lotes, XDataClient& client);

  // Events that failed to load, sign or validate: "<CodigoEvento>: <error>".
  std::vector<std::string> falhas_;
};

}  // namespace orvo
