// The HTTPS transport of the eSocial web services: one library-neutral
// request object (DocSSLHttpClass) with the program's contract, and the
// factory of this build's implementation.
//
// A transport object serves one engine (one command run) and is used from
// the command's thread only. It keeps one connection per peer for the run,
// so a token signs one TLS handshake per run, not one per batch. A request
// goes out once per Enviar: never again on its own, whatever the connection
// does.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace orvo {

class DocSSL;

struct HttpTransportOptions {
  // The four time-outs of one exchange (resolve, connect, send, receive).
  std::chrono::milliseconds timeout{5000};
  // The whole exchange, however its bytes trickle in.
  std::chrono::milliseconds call_timeout{120000};
  // Largest answer held; a larger one fails the exchange.
  std::uint64_t max_answer_bytes = 64ULL * 1024 * 1024;
  // Proxy address ("host:port" or a URL, credentials allowed); empty means the
  // environment's usual proxy variables.
  std::string proxy;
  // Extra PEM trust bundle beside the system trust store; empty means none.
  std::string ca_file;
  // Send the picked certificate as TLS client certificate.
  bool use_certificate = true;
};

class DocSSLHttpClass {
 public:
  virtual ~DocSSLHttpClass() = default;

  // Enviar posts `conteudo_xml` (its bytes as they are) to `url` and returns
  // the response body byte for byte; an empty content makes it a GET. The
  // request carries "Content-Type: <mime_type>; charset=utf-8" (mime_type
  // "application/soap+xml" when empty), "Accept-Charset: utf-8", and
  // "SOAPAction: \"<soap_action>\"" unless soap_action is empty, plus
  // "Authorization: <authorization_header>" when that is not empty.
  // With `validate_return_code`, a status other than 200, 201 or 202 fails.
  //
  // Every failure raises EngineException with the text
  // "Erro Interno: %d\r\nErro HTTP: %d\r\nURL: %s\r\n" + LastErrorDesc() +
  // "\r\n" + the response body read so far. HTTPResultCode and
  // InternalErrorCode keep the exchange's codes, also after a failure.
  virtual std::string Enviar(const std::string& conteudo_xml, const std::string& url, bool validate_return_code,
                             const std::string& authorization_header, const std::string& mime_type,
                             const std::string& soap_action) = 0;

  // HTTP status of the last exchange; 0 when none came.
  virtual int HTTPResultCode() const = 0;
  // The library's own error code of the last exchange; 0 when none.
  virtual int InternalErrorCode() const = 0;
  // Description of the last internal error, in the program's words; empty
  // when none.
  virtual std::string LastErrorDesc() const = 0;
};

// CreateHttpTransport builds this build's transport. `ssl` provides the
// client certificate and its key (CertificadoX509, ChavePrivada) and must
// outlive the transport.
std::unique_ptr<DocSSLHttpClass> CreateHttpTransport(DocSSL& ssl, const HttpTransportOptions& options);

}  // namespace orvo
