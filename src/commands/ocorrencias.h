// eSocial's occurrences copied into the batch and event records that go back
// to the HR back-end. The new records belong to the client's pool, which owns
// the batch they are added to.
#pragma once

#include <vector>

namespace orvo {

struct EsocialLoteXmlDTO;
struct EventosPendentesXmlDTO;
struct Ocorrencia;
class XDataClient;

// AdicionarOcorrenciasLote appends one batch occurrence record per item, in
// order: recorded now, kind LoteTRANSMISSAO, eSocial's code and text.
void AdicionarOcorrenciasLote(const std::vector<Ocorrencia>& ocorrencias, EsocialLoteXmlDTO& lote, XDataClient& client);

// AdicionarOcorrencias appends one event occurrence record per item, in
// order, with its type, code, text and location; those already there stay.
void AdicionarOcorrencias(const std::vector<Ocorrencia>& ocorrencias, EventosPendentesXmlDTO& evento,
                          XDataClient& client);

}  // namespace orvo
