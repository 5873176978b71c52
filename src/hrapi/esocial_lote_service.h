// Proxy of the HR back-end's batch service: one HTTPS call per operation
// through an XDataClient. Records returned belong to that client and die
// with it; records passed in stay the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hrapi/esocial_dto.h"
#include "hrapi/xdata_client.h"

namespace orvo {

class EsocialLoteService {
 public:
  static constexpr std::string_view kContract = "EsocialLoteService";

  // The client must outlive the proxy.
  explicit EsocialLoteService(XDataClient& client) : client_(client) {}

  void AtualizarLotes(const std::vector<EsocialLoteXmlDTO*>& lotes, bool consulta);
  void AtualizarLote(const EsocialLoteXmlDTO& esocial_lote_xml_dto, bool consulta, std::uint16_t control);
  // GetLotePorProtocolo returns nullptr when the server has no such batch
  // (404 or 204).
  EsocialLoteXmlDTO* GetLotePorProtocolo(const std::string& id_protocolo);
  // GetLotesGerados returns nothing for a 204 answer.
  std::optional<std::vector<EsocialLoteXmlDTO*>> GetLotesGerados();
  void ProcessarLoteEnviado(const EsocialLoteXmlDTO& lote_dto);
  // ProcessarLoteEnviadoCorpo posts a batch already written as
  // ProcessarLoteEnviado's body (WriteXDataBody of the record).
  void ProcessarLoteEnviadoCorpo(const std::string& corpo);
  void GerarXmlEventosLote();

 private:
  XDataClient& client_;
};

}  // namespace orvo
