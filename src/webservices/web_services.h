// WebServices: the eSocial call objects of one engine (the batch submission
// and the batch query), created with the engine as owner and freed with it.
// One thread at a time.
#pragma once

#include <string>
#include <utility>

#include "webservices/consulta_lote.h"
#include "webservices/envio_lote.h"

namespace orvo {

class WebServices {
 public:
  WebServices(DocEngine& owner, EnvioLote::EventosDoLote eventos)
      : owner_(owner), envio_lote_(owner, std::move(eventos)), consulta_lote_(owner) {}
  WebServices(const WebServices&) = delete;
  WebServices& operator=(const WebServices&) = delete;

  EnvioLote& envio_lote() { return envio_lote_; }
  ConsultaLote& consulta_lote() { return consulta_lote_; }

  // Envia sends the held events as a batch of group `grupo`. Returns true;
  // every failure raises EngineException (or a kind of it).
  bool Envia(int grupo) {
    envio_lote_.Clear();
    envio_lote_.set_grupo(grupo);
    if (!envio_lote_.Executar()) owner_.GerarException(envio_lote_.Msg());
    return true;
  }

  // Consultar asks for the processing result of the batch received under
  // `protocolo`. Returns true; every failure raises EngineException.
  bool Consultar(const std::string& protocolo) {
    consulta_lote_.Clear();
    consulta_lote_.set_protocolo(protocolo);
    if (!consulta_lote_.Executar()) owner_.GerarException(consulta_lote_.Msg());
    return true;
  }

 private:
  DocEngine& owner_;
  EnvioLote envio_lote_;
  ConsultaLote consulta_lote_;
};

}  // namespace orvo
