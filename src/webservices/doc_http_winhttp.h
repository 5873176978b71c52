// Windows only. DocHttpWinHttp: the eSocial HTTPS transport over WinHTTP.
//
// One object owns one session and one connection handle per peer for the
// run, so WinHTTP keeps each connection alive across calls and the client
// certificate's key signs one TLS handshake per connection. TLS 1.2 only;
// the server certificate is verified against the system trust store plus the
// optional extra bundle; the client certificate is the personal store's
// context of the picked certificate, whose key the system reaches itself.
// Used from the command's thread only.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "platform/winhttp_support.h"
#include "webservices/doc_ssl_http_class.h"
#include "webservices/http_transport_settings.h"

namespace orvo {

class DocHttpWinHttp final : public DocSSLHttpClass {
 public:
  // `ssl` must outlive the transport. Raises EngineException when WinHTTP
  // cannot open a session.
  DocHttpWinHttp(DocSSL& ssl, HttpTransportOptions options);
  ~DocHttpWinHttp() override;
  DocHttpWinHttp(const DocHttpWinHttp&) = delete;
  DocHttpWinHttp& operator=(const DocHttpWinHttp&) = delete;

  // Enviar follows DocSSLHttpClass::Enviar. With use_certificate, the picked
  // certificate must be in the user's personal store (with its key); a
  // failure to read it from DocSSL propagates as it is. Every phase (resolve,
  // connect, send, each wait for data) gets the time-out. Redirects are not
  // followed.
  std::string Enviar(const std::string& conteudo_xml, const std::string& url, bool validate_return_code,
                     const std::string& authorization_header, const std::string& mime_type,
                     const std::string& soap_action) override;

  int HTTPResultCode() const override { return http_result_code_; }
  int InternalErrorCode() const override { return internal_error_code_; }
  std::string LastErrorDesc() const override { return last_error_desc_; }

 private:
  // Exchange runs one request and fills body_ and the result codes; returns
  // the WinHTTP error code, 0 on success.
  DWORD Exchange(const std::string& conteudo_xml, const HttpsAddress& address, const std::wstring& headers,
                 const CERT_CONTEXT* client_cert);
  // Send opens and sends one request; null with `code` set on failure.
  InternetHandlePtr Send(const std::string& conteudo_xml, const HttpsAddress& address, const std::wstring& headers,
                         const CERT_CONTEXT* client_cert, DWORD& code);
  HINTERNET Connection(const HttpsAddress& address);

  // Constant after construction.
  DocSSL& ssl_;
  const HttpTransportOptions options_;
  InternetHandlePtr session_;

  // One connection per peer, kept for the run.
  std::map<std::pair<std::wstring, INTERNET_PORT>, InternetHandlePtr> connections_;
  // Per peer, the certificate the extra bundle vouched for.
  std::map<std::pair<std::wstring, INTERNET_PORT>, std::string> pinned_;

  // The exchange in progress.
  std::string body_;
  bool refused_by_bundle_ = false;
  BundleCheck bundle_check_;

  // Results of the last exchange.
  int http_result_code_ = 0;
  int internal_error_code_ = 0;
  std::string last_error_desc_;
};

}  // namespace orvo
