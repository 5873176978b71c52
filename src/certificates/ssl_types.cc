#include "certificates/ssl_types.h"

namespace orvo {

const char* SSLDgstName(SSLDgst d) {
  switch (d) {
    case SSLDgst::dgstMD2: return "dgstMD2";
    case SSLDgst::dgstMD4: return "dgstMD4";
    case SSLDgst::dgstMD5: return "dgstMD5";
    case SSLDgst::dgstRMD160: return "dgstRMD160";
    case SSLDgst::dgstSHA: return "dgstSHA";
    case SSLDgst::dgstSHA1: return "dgstSHA1";
    case SSLDgst::dgstSHA256: return "dgstSHA256";
    case SSLDgst::dgstSHA512: return "dgstSHA512";
  }
  return "?";
}

const char* SSLTipoCertificadoName(SSLTipoCertificado t) {
  switch (t) {
    case SSLTipoCertificado::tpcDesconhecido: return "tpcDesconhecido";
    case SSLTipoCertificado::tpcA1: return "tpcA1";
    case SSLTipoCertificado::tpcA3: return "tpcA3";
  }
  return "?";
}

}  // namespace orvo
