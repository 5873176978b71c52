/*
 * Sends one HTTPS request at a time through a single curl handle and returns the body, or throws
 * with a text describing the failure. The constructor sets the options shared by all calls; Enviar
 * resets the results, fetches the certificate, sets URL, headers and body, and runs the transfer.
 * While curl_easy_perform runs, curl calls back into the object: OnSslContext prepares TLS, OnBody
 * collects the answer and OnProgress watches for stalls. The handle holds the object's address for
 * these callbacks, so the object must not move.
 */
#include "webservices/doc_http_curl.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "platform/curl_support.h"
#include "platform/settings.h"
#include "security/doc_ssl.h"
#include "util/engine_exception.h"
#include "webservices/http_transport_texts.h"

namespace orvo {
namespace {

using namespace http_texts;

// The client's TLS 1.2 signature: RSA PKCS#1 v1.5 only. OpenSSL would pick
// RSA-PSS, which a token can only do as raw RSA, and many refuse that.
constexpr const char* kClientSigalgs = "RSA+SHA256:RSA+SHA384:RSA+SHA512";

void Check(CURLcode rc) {
  if (rc != CURLE_OK) {
    throw EngineException(std::string("Falha ao configurar o cliente HTTP: ") + curl_easy_strerror(rc));
  }
}

// curl_easy_setopt is variadic and converts nothing, so callers must pass exactly the type the
// option reads: 0L, not 0, for a long option.
template <class T>
void Set(CURL* curl, CURLoption option, T value) {
  Check(curl_easy_setopt(curl, option, value));
}

// UserInfo returns the "user:password" part of a proxy address, empty when
// it has none.
std::string UserInfo(std::string_view proxy) {
  const std::size_t scheme = proxy.find("://");
  if (scheme != std::string_view::npos) proxy.remove_prefix(scheme + 3);
  // Cutting at the first slash keeps an "@" in a path out of the search. The last "@" then
  // separates the host, so a password may contain one: "u:p@x@host:80/" gives "u:p@x".
  proxy = proxy.substr(0, proxy.find('/'));
  const std::size_t at = proxy.rfind('@');
  return at == std::string_view::npos ? std::string() : std::string(proxy.substr(0, at));
}

// Blot replaces every occurrence of secret in text.
void Blot(std::string& text, const std::string& secret) {
  // An empty secret matches at every position, so the loop below would never end.
  if (secret.empty()) return;
  // The search resumes after the three asterisks just written; otherwise a secret such as "*"
  // would be found again forever.
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
}

}  // namespace

std::unique_ptr<DocSSLHttpClass> CreateHttpTransport(DocSSL& ssl, const HttpTransportOptions& options) {
  return std::make_unique<DocHttpCurl>(ssl, options);
}

DocHttpCurl::DocHttpCurl(DocSSL& ssl, HttpTransportOptions options) : ssl_(ssl), options_(std::move(options)) {
  InitCurlOnce();
  curl_.reset(curl_easy_init());
  if (!curl_) throw EngineException("Falha ao criar o cliente HTTP");
  CURL* c = curl_.get();
  Set(c, CURLOPT_NOSIGNAL, 1L);
  Set(c, CURLOPT_ERRORBUFFER, error_buffer_);
  Set(c, CURLOPT_PROTOCOLS_STR, "https");
  Set(c, CURLOPT_FOLLOWLOCATION, 0L);
  Set(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // The first flag sets the lowest version accepted and the second the highest; without the
  // second, a newer version could be negotiated.
  Set(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
  Set(c, CURLOPT_SSL_VERIFYPEER, 1L);
  Set(c, CURLOPT_SSL_VERIFYHOST, 2L);
  Check(UseSystemTrust(c));
  Set(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.timeout.count()));
  // curl calls the progress function only while this option is off, so stall detection depends on
  // it.
  Set(c, CURLOPT_NOPROGRESS, 0L);
  Set(c, CURLOPT_XFERINFOFUNCTION, &DocHttpCurl::OnProgress);
  Set(c, CURLOPT_XFERINFODATA, this);
  Set(c, CURLOPT_TCP_KEEPALIVE, 1L);
  Set(c, CURLOPT_WRITEFUNCTION, &DocHttpCurl::OnBody);
  Set(c, CURLOPT_WRITEDATA, this);
  Set(c, CURLOPT_SSL_CTX_FUNCTION, &DocHttpCurl::OnSslContext);
  Set(c, CURLOPT_SSL_CTX_DATA, this);
  // Without a proxy of our own, curl takes the usual proxy variables.
  if (!options_.proxy.empty()) Set(c, CURLOPT_PROXY, options_.proxy.c_str());
  // The extra bundle is added to the store of this connection only, beside
  // the system trust; a cached store would be shared with later connections
  // and grow each time.
  if (!options_.ca_file.empty()) Set(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
}

DocHttpCurl::~DocHttpCurl() = default;

// Runs when curl sets up a new TLS connection, before its handshake. A call that reuses an open
// connection does not come here, so cert_ and key_ matter only when a connection is made. Any
// result but CURLE_OK ends the transfer with that code.
CURLcode DocHttpCurl::OnSslContext(CURL*, void* ssl_ctx, void* self) {
  auto* t = static_cast<DocHttpCurl*>(self);
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  if (!t->options_.ca_file.empty()) {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    if (store == nullptr || X509_STORE_load_file(store, t->options_.ca_file.c_str()) != 1) {
      // The OpenSSL error queue belongs to the thread; entries left in it could be taken for the
      // failure of a later operation.
      ERR_clear_error();
      return CURLE_SSL_CACERT_BADFILE;
    }
  }
  if (SSL_CTX_set1_client_sigalgs_list(ctx, kClientSigalgs) != 1) {
    ERR_clear_error();
    return CURLE_SSL_CIPHER;
  }
  if (t->cert_ != nullptr && t->key_ != nullptr) {
    // The context takes its own references, so ssl_ keeps ownership of both objects. The last call
    // confirms that the key matches the certificate.
    if (SSL_CTX_use_certificate(ctx, t->cert_) != 1 || SSL_CTX_use_PrivateKey(ctx, t->key_) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
      ERR_clear_error();
      // Lets Describe tell a client key problem from other handshake failures if curl reports a
      // general connect error.
      t->client_cert_failed_ = true;
      return CURLE_SSL_CERTPROBLEM;
    }
  }
  return CURLE_OK;
}

int DocHttpCurl::OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  // A phase that moves no byte for the time-out is abandoned, like the
  // send and receive time-outs of a socket.
  auto* t = static_cast<DocHttpCurl*>(self);
  // Bytes of both directions are summed, so movement in either one counts as progress. A nonzero
  // result makes curl abort with CURLE_ABORTED_BY_CALLBACK, which Enviar turns into a time-out.
  return t->stall_watch_.Stalled(received + sent) ? 1 : 0;
}

std::size_t DocHttpCurl::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  // The answer arrives in pieces. Returning a count other than the one received would make curl
  // fail the transfer.
  static_cast<DocHttpCurl*>(self)->body_.append(data, size * count);
  return size * count;
}

std::string DocHttpCurl::Describe(CURLcode code) const {
  if (code == CURLE_OK) return "";
  std::string text;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      text = kTimeOut;
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      text = kNomeNaoResolvido;
      break;
    case CURLE_COULDNT_CONNECT:
      text = kConexaoFalhou;
      break;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      text = kConexaoEncerrada;
      break;
    case CURLE_PEER_FAILED_VERIFICATION: {
      long verify_result = X509_V_OK;
      // The curl code is the same for every failed verification; the OpenSSL verify result kept by
      // the handle holds the particular reason.
      curl_easy_getinfo(curl_.get(), CURLINFO_SSL_VERIFYRESULT, &verify_result);
      text = ServerCertificateText(verify_result);
      break;
    }
    case CURLE_SSL_CONNECT_ERROR:
      text = client_cert_failed_ ? kChavePrivada : kCanalSeguro;
      break;
    case CURLE_SSL_CERTPROBLEM:
      text = kChavePrivada;
      break;
    case CURLE_SSL_CACERT_BADFILE:
      text = std::string(curl_easy_strerror(code)) + " (" + options_.ca_file + ")";
      break;
    default:
      // The buffer has the more specific text when curl wrote one. Enviar empties it before each
      // transfer, so a message from an earlier call cannot appear here.
      text = error_buffer_[0] != '\0' ? std::string(error_buffer_) : std::string(curl_easy_strerror(code));
      break;
  }
  // A proxy address may carry credentials; curl's own texts must not show them.
  std::vector<std::string> proxies = {options_.proxy};
  // With no proxy configured curl may take one from the environment, so credentials found there
  // are blotted too.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"}) {
    if (const char* value = std::getenv(name)) proxies.emplace_back(value);
  }
  for (const std::string& proxy : proxies) Blot(text, UserInfo(proxy));
  return "Erro: " + std::to_string(static_cast<int>(code)) + " - " + text;
}

std::string DocHttpCurl::Enviar(const std::string& conteudo_xml, const std::string& url, bool validate_return_code,
                                const std::string& authorization_header, const std::string& mime_type,
                                const std::string& soap_action) {
  // Cleared before the certificate is loaded, which may throw; the accessors then do not show the
  // results of an earlier exchange.
  http_result_code_ = 0;
  internal_error_code_ = 0;
  last_error_desc_.clear();
  body_.clear();
  cert_ = nullptr;
  key_ = nullptr;
  if (options_.use_certificate) {
    cert_ = ssl_.CertificadoX509();
    key_ = ssl_.ChavePrivada();
  }

  // Host comes first from curl; no Accept and no Expect, the length follows
  // the body.
  HeaderListPtr headers;
  // A name with nothing after the colon makes curl leave out the header it would otherwise add.
  AppendHeader(headers, "Accept:");
  AppendHeader(headers, "Expect:");
  AppendHeader(headers, "Content-Type: " + (mime_type.empty() ? std::string("application/soap+xml") : mime_type) +
                      "; charset=utf-8");
  AppendHeader(headers, "Accept-Charset: utf-8");
  if (!soap_action.empty()) AppendHeader(headers, "SOAPAction: " + QuotedAction(soap_action));
  if (!authorization_header.empty()) AppendHeader(headers, "Authorization: " + authorization_header);

  CURL* c = curl_.get();
  Set(c, CURLOPT_URL, url.c_str());
  Set(c, CURLOPT_HTTPHEADER, headers.get());
  // The handle remembers the method of the previous call, so both branches set it explicitly.
  if (conteudo_xml.empty()) {
    Set(c, CURLOPT_HTTPGET, 1L);
  } else {
    Set(c, CURLOPT_POST, 1L);
    // The explicit size makes curl send the whole string without looking for a terminating zero.
    // curl does not copy the data set below, so conteudo_xml must stay unchanged until the
    // transfer ends.
    Set(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(conteudo_xml.size()));
    Set(c, CURLOPT_POSTFIELDS, conteudo_xml.data());
  }
  error_buffer_[0] = '\0';
  stall_watch_.Start(options_.timeout);
  client_cert_failed_ = false;
  CURLcode rc = curl_easy_perform(c);
  // The handle must not keep pointers to this call's headers and body.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);

  long status = 0;
  // The status stays 0 when no HTTP answer arrived.
  if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) http_result_code_ = static_cast<int>(status);
  // An abort requested by OnProgress comes back as code 42; it is changed to 28, the time-out
  // code, before the code is stored and described.
  if (rc == CURLE_ABORTED_BY_CALLBACK && stall_watch_.stalled()) rc = CURLE_OPERATION_TIMEDOUT;
  internal_error_code_ = static_cast<int>(rc);
  last_error_desc_ = Describe(rc);
  // A transport failure throws in either mode. With validate_return_code false, a completed answer
  // with status 500 is returned like any other, and the caller reads HTTPResultCode.
  if (rc != CURLE_OK || (validate_return_code && !StatusAceito(http_result_code_))) {
    throw EngineException(FalhaTransporte(internal_error_code_, http_result_code_, url, last_error_desc_, body_));
  }
  return body_;
}

}  // namespace orvo
