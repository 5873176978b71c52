// WebServices: the eSocial call objects of one engine (the batch submission
// now; the batch query joins it), created with the engine as owner and freed
// with it. One thread at a time.
#pragma once

#include "webservices/envio_lote.h"

namespace orvo {

class WebServices {
 public:
  WebServices(DocEngine& owner, EnvioLote::EventosDoLote eventos)
      : owner_(owner), envio_lote_(owner, std::move(eventos)) {}
  WebServices(const WebServices&) = delete;
  WebServices& operator=(const WebServices&) = delete;

  EnvioLote& envio_lote() { return envio_lote_; }

  // Envia sends the held events as a batch of group `grupo`. Returns true;
  // every failure raises EngineException (or a kind of it).
  bool Envia(int grupo) {
    envio_lote_.Clear();
    envio_lote_.set_grupo(grupo);
    if (!envio_lote_.Executar()) owner_.GerarException(envio_lote_.Msg());
    return true;
  }

 private:
  DocEngine& owner_;
  EnvioLote envio_lote_;
};

}  // namespace orvo
