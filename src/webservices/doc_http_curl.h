// DocHttpCurl: the eSocial HTTPS transport over libcurl and OpenSSL.
//
// One object owns one curl handle for the run, so the connection to each
// peer is opened once and kept alive across calls; the token signs one TLS
// handshake per run. TLS 1.2 only; the server certificate is verified against
// the system trust store plus the optional extra bundle; the client
// certificate and its key come from DocSSL whatever their source, and the
// client's TLS signature is restricted to RSA PKCS#1 v1.5 so a token is
// never asked for RSA-PSS or raw RSA. Used from the command's thread only.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/curl_support.h"
#include "platform/deleter.h"
#include "webservices/doc_ssl_http_class.h"
#include "webservices/http_transport_settings.h"

namespace orvo {

class DocHttpCurl final : public DocSSLHttpClass {
 public:
  // `ssl` must outlive the transport. Raises EngineException when curl
  // cannot make a handle.
  DocHttpCurl(DocSSL& ssl, HttpTransportOptions options);
  ~DocHttpCurl() override;
  DocHttpCurl(const DocHttpCurl&) = delete;
  DocHttpCurl& operator=(const DocHttpCurl&) = delete;

  // Enviar follows DocSSLHttpClass::Enviar. The certificate is loaded first
  // when use_certificate is set; a failure there propagates as it is. The
  // resolve, connect and TLS handshake together get one time-out, and a
  // transfer that moves no byte for the time-out is abandoned (checked about
  // once a second). Redirects are not followed.
  std::string Enviar(const std::string& conteudo_xml, const std::string& url, bool validate_return_code,
                     const std::string& authorization_header, const std::string& mime_type,
                     const std::string& soap_action) override;

  int HTTPResultCode() const override { return http_result_code_; }
  int InternalErrorCode() const override { return internal_error_code_; }
  std::string LastErrorDesc() const override { return last_error_desc_; }

 private:
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static CURLcode OnSslContext(CURL* curl, void* ssl_ctx, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent);

  // Describe turns the result of curl_easy_perform into the description
  // the error text carries, with proxy credentials blotted out.
  std::string Describe(CURLcode code) const;

  // Constant after construction.
  DocSSL& ssl_;
  const HttpTransportOptions options_;
  std::unique_ptr<CURL, Deleter<curl_easy_cleanup>> curl_;
  char error_buffer_[CURL_ERROR_SIZE] = {};

  // The exchange in progress: the client certificate and key (observers
  // owned by ssl_), the body received so far and the stall detection.
  X509* cert_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  std::string body_;
  StallWatch stall_watch_;
  bool client_cert_failed_ = false;

  // Results of the last exchange.
  int http_result_code_ = 0;
  int internal_error_code_ = 0;
  std::string last_error_desc_;
};

}  // namespace orvo
