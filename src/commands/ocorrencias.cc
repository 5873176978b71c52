/*
 * Turns the occurrences of an eSocial answer into records for the HR back-end. Both functions
 * build one record per item, link it into the batch or event by raw pointer and then move its
 * ownership to the client's pool, so the links hold only as long as the pool keeps the records.
 */
#include "commands/ocorrencias.h"

#include <cstdint>
#include <memory>

#include "hrapi/esocial_dto.h"
#include "hrapi/xdata_client.h"
#include "platform/date_time.h"
#include "webservices/envio_lote.h"

namespace orvo {

void AdicionarOcorrenciasLote(const std::vector<Ocorrencia>& ocorrencias, EsocialLoteXmlDTO& lote,
                              XDataClient& client) {
  for (const Ocorrencia& o : ocorrencias) {
    auto registro = std::make_unique<EsocialLoteOcorrenciaDTO>();
    registro->data_hora = Now();
    registro->codigo_resposta = o.codigo;
    registro->tipo_envio = EnumEventoLoteTipo::LoteTRANSMISSAO;
    registro->descricao = o.descricao;
    // The pointer is taken before the move below, which leaves registro null.
    lote.ocorrencias.push_back(registro.get());
    client.objects().push_back(std::move(registro));
  }
}

void AdicionarOcorrencias(const std::vector<Ocorrencia>& ocorrencias, EventosPendentesXmlDTO& evento,
                          XDataClient& client) {
  for (const Ocorrencia& o : ocorrencias) {
    auto registro = std::make_unique<EsocialEventoOcorrenciaDTO>();
    registro->tipo = static_cast<std::uint8_t>(o.tipo);
    registro->codigo = o.codigo;
    registro->descricao = o.descricao;
    registro->localizacao = o.localizacao;
    evento.ocorrencias.push_back(registro.get());
    client.objects().push_back(std::move(registro));
  }
}

}  // namespace orvo
