// DocHttpTransport: the eSocial HTTPS transport over the program's HTTPS
// connection (platform/https_connection.h).
//
// One object owns one connection for the run, so the connection to each peer
// is opened once and kept alive across calls; the token signs one TLS
// handshake per run. TLS 1.2 only; the server certificate is verified against
// the system trust store plus the optional extra bundle; the client
// certificate comes from DocSSL, as this system's library takes it
// (doc_http_curl.cc: the certificate and key whatever their source, the
// client's TLS signature restricted to RSA PKCS#1 v1.5 so a token is never
// asked for RSA-PSS or raw RSA; doc_http_winhttp.cc: the personal store's
// context of the picked certificate, whose key the system reaches itself).
// Used from the command's thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/https_connection.h"
#include "webservices/doc_ssl_http_class.h"
#include "webservices/http_transport_settings.h"

namespace orvo {

// The client certificate of one exchange, with whatever keeps alive what it
// points into; `missing_code` is the library's code of a certificate this
// system cannot present (0 when it can).
struct TransportIdentity {
  TlsClientIdentity identity;
  std::shared_ptr<const void> keep;
  long missing_code = 0;
};

// IdentityForTransport reads the picked certificate from ssl, one function
// per system. What DocSSL raises propagates as it is.
TransportIdentity IdentityForTransport(DocSSL& ssl);

class DocHttpTransport final : public DocSSLHttpClass {
 public:
  // `ssl` must outlive the transport. Raises EngineException when the HTTPS
  // library cannot be set up.
  DocHttpTransport(DocSSL& ssl, HttpTransportOptions options);
  ~DocHttpTransport() override;
  DocHttpTransport(const DocHttpTransport&) = delete;
  DocHttpTransport& operator=(const DocHttpTransport&) = delete;

  // Enviar follows DocSSLHttpClass::Enviar. The certificate is loaded first
  // when use_certificate is set; a failure there propagates as it is. The
  // resolve, connect and TLS handshake together get the time-out, a transfer
  // that moves no byte for the time-out is abandoned, and so is one that
  // passes call_timeout as a whole or whose answer passes max_answer_bytes.
  // Redirects are not followed.
  std::string Enviar(const std::string& conteudo_xml, const std::string& url, bool validate_return_code,
                     const std::string& authorization_header, const std::string& mime_type,
                     const std::string& soap_action) override;

  int HTTPResultCode() const override { return http_result_code_; }
  int InternalErrorCode() const override { return internal_error_code_; }
  std::string LastErrorDesc() const override { return last_error_desc_; }

 private:
  // Constant after construction.
  DocSSL& ssl_;
  const HttpTransportOptions options_;
  std::unique_ptr<HttpsConnection> connection_;

  // Results of the last exchange.
  int http_result_code_ = 0;
  int internal_error_code_ = 0;
  std::string last_error_desc_;
};

}  // namespace orvo
