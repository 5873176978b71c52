#include "webservices/falha_envio.h"

#include "platform/request_failure.h"
#include "webservices/doc_ssl_http_class.h"

namespace orvo {

bool NaoRecebido(const DocSSLHttpClass& transporte) {
  const int status = transporte.HTTPResultCode();
  // An answer with a status that is not a success carries no receipt.
  if (status != 0) return status != 200 && status != 201 && status != 202;
  return FailedBeforeSending(transporte.InternalErrorCode());
}

}  // namespace orvo
