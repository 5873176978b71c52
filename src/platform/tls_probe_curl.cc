// ProbeTls over libcurl and OpenSSL: a connect-only transfer, verified
// against the system trust as every other transfer is (UseSystemTrust), whose
// TLS callbacks note a request for a client certificate.
#include "platform/tls_probe.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/curl_support.h"
#include "platform/deleter.h"
#include "platform/tls_probe_shared.h"

namespace orvo {
namespace {

using CurlPtr = std::unique_ptr<CURL, Deleter<curl_easy_cleanup>>;
using CurlUrlPtr = std::unique_ptr<CURLU, Deleter<curl_url_cleanup>>;

// What the TLS callbacks learn during one probe.
struct ProbeState {
  // Borrowed from the caller of ProbeTls; it is read by OnSslContext while the transfer runs.
  const TlsProbeOptions* options = nullptr;
  // Held without the brackets of an IPv6 literal, as the certificate checks expect it.
  std::string host;
  bool trust_file_failed = false;
  bool asked_for_certificate = false;
  long verify_result = X509_V_OK;  // of the chain, when the server asked
  bool name_matches = false;       // the server's certificate names host
};

// Every call to SSL_CTX_get_ex_new_index reserves a new slot, so the static keeps one for the
// whole process; storing and reading the state must use the same index.
int StateIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

bool IsIpAddress(const std::string& host) {
  const std::unique_ptr<ASN1_OCTET_STRING, Deleter<ASN1_OCTET_STRING_free>> ip(a2i_IPADDRESS(host.c_str()));
  return ip != nullptr;
}

// Certificates list IP addresses apart from DNS names, so an address needs its own check. Both
// functions can return negative values on error, hence the comparison with 1 rather than a plain
// truth test.
bool NameMatches(X509* cert, const std::string& host) {
  if (IsIpAddress(host)) return X509_check_ip_asc(cert, host.c_str(), 0) == 1;
  return X509_check_host(cert, host.data(), host.size(), 0, nullptr) == 1;
}

// Called when the server asks for a client certificate: by then the server's
// chain has been verified (a failure would have ended the handshake), so
// only its name is left to check. No certificate is offered.
int OnCertificateRequest(SSL* ssl, X509**, EVP_PKEY**) {
  // The callback has no user pointer of its own, so the state travels in the SSL_CTX, where
  // OnSslContext put it.
  auto* state = static_cast<ProbeState*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), StateIndex()));
  if (state == nullptr) return 0;
  state->asked_for_certificate = true;
  // A get0 call lends the certificate without adding a reference, so it must not be freed here.
  X509* peer = SSL_get0_peer_certificate(ssl);
  // Without a peer certificate the verify result would read X509_V_OK, so an error is stored in
  // its place.
  state->verify_result = peer != nullptr ? SSL_get_verify_result(ssl) : X509_V_ERR_UNSPECIFIED;
  state->name_matches = peer != nullptr && NameMatches(peer, state->host);
  // Zero tells OpenSSL that no certificate is supplied, and the handshake goes on without one; the
  // server then decides whether to accept that.
  return 0;
}

// Runs inside curl_easy_perform, before the handshake, which is the moment to add the extra bundle
// to the trust store and to hook the certificate request.
CURLcode OnSslContext(CURL*, void* ssl_ctx, void* data) {
  auto* state = static_cast<ProbeState*>(data);
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  if (!state->options->ca_file.empty()) {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    if (store == nullptr || X509_STORE_load_file(store, state->options->ca_file.c_str()) != 1) {
      // OpenSSL's error queue belongs to the thread; entries left behind could be taken for the
      // failure of a later call.
      ERR_clear_error();
      state->trust_file_failed = true;
      // The returned code ends the transfer before the handshake, and the flag lets ProbeTls
      // recognise the cause whatever code comes back.
      return CURLE_SSL_CACERT_BADFILE;
    }
  }
  SSL_CTX_set_ex_data(ctx, StateIndex(), state);
  SSL_CTX_set_client_cert_cb(ctx, &OnCertificateRequest);
  return CURLE_OK;
}

// Blotted replaces the credentials of every proxy address in text.
std::string Blotted(std::string text, const std::string& proxy) {
  std::vector<std::string> proxies = {proxy};
  // These are proxy variables curl may read by itself when no proxy is set. HTTP_PROXY in capitals
  // is left out because curl ignores it.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"}) {
    if (const char* value = std::getenv(name)) proxies.emplace_back(value);
  }
  for (const std::string& p : proxies) {
    const std::string secret = UserInfo(p);
    if (secret.empty()) continue;
    // The search resumes after the three asterisks just written, so a secret made of asterisks
    // cannot match its own replacement and loop forever.
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "***");
    }
  }
  return text;
}

}  // namespace

TlsProbeResult ProbeTls(const std::string& url, const TlsProbeOptions& options) {
  TlsProbeResult result;
  InitCurlOnce();
  ProbeState state;
  state.options = &options;

  CurlUrlPtr parsed(curl_url());
  char* host = nullptr;
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    // The outcome keeps its default, kTlsFailed, on this return and on the next one.
    result.detail = "endereço inválido: " + UrlWithoutCredentials(url);
    return result;
  }
  state.host = host;
  // The string belongs to libcurl's allocator, so it is copied first and released with curl_free.
  curl_free(host);
  // An IPv6 host comes in brackets: [::1] has 5 characters, and the 3 from position 1 give ::1.
  if (state.host.size() > 2 && state.host.front() == '[') state.host = state.host.substr(1, state.host.size() - 2);

  CurlPtr curl(curl_easy_init());
  if (!curl) {
    result.detail = "falha ao criar o cliente HTTP";
    return result;
  }
  // Zeroed so that an empty first character after the transfer means curl wrote no message.
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  const long timeout = static_cast<long>(options.timeout.count());
  // Keeps curl from using signals for its timeouts, which would affect the whole process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Any other scheme makes the transfer fail, so a plain http address cannot pass as verified.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // The transfer ends once the connection, the proxy tunnel and the TLS handshake are done,
  // without sending an HTTP request.
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // A refused setting leaves curl's defaults, which verify as well.
  UseSystemTrust(c);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &state);
  if (options.tls12_only) {
    // Both a minimum and a maximum are given, since CURL_SSLVERSION_TLSv1_2 alone means 1.2 or
    // later.
    curl_easy_setopt(c, CURLOPT_SSLVERSION,
                     static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
  }
  // Left unset, curl looks at the proxy variables of the environment.
  if (!options.proxy.empty()) curl_easy_setopt(c, CURLOPT_PROXY, options.proxy.c_str());
  // OnSslContext adds the bundle to the context's store, so curl must not work with a store it
  // caches for reuse.
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);

  const CURLcode rc = curl_easy_perform(c);
  result.client_certificate_requested = state.asked_for_certificate;
  // A server that insists on a client certificate breaks off the handshake, so rc is an error even
  // though the server proved itself. What the callback noted then counts as verification, but only
  // if both chain and name passed.
  const bool verified_when_asked =
      state.asked_for_certificate && state.verify_result == X509_V_OK && state.name_matches;
  if (rc == CURLE_OK || verified_when_asked) {
    result.outcome = TlsProbeOutcome::kVerified;
    if (rc != CURLE_OK) {
      result.detail = "o servidor exige certificado de cliente (não enviado nesta verificação)";
    } else if (state.asked_for_certificate) {
      result.detail = "o servidor pede certificado de cliente (não enviado nesta verificação)";
    }
    return result;
  }
  const std::string where = state.host;
  if (state.asked_for_certificate) {
    // The handshake got as far as the server's request, and failed after it
    // for want of a client certificate; the server itself did not pass.
    result.outcome = TlsProbeOutcome::kUntrusted;
    // With a good chain and a wrong name verify_result is X509_V_OK, which UntrustedText words as
    // a name mismatch.
    result.detail = UntrustedText(state.verify_result);
    return result;
  }
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
      result.outcome = TlsProbeOutcome::kUnreachable;
      result.detail = "o nome " + where + " não foi resolvido";
      break;
    case CURLE_COULDNT_RESOLVE_PROXY:
      result.outcome = TlsProbeOutcome::kUnreachable;
      result.detail = "o nome do proxy não foi resolvido";
      break;
    case CURLE_COULDNT_CONNECT:
      result.outcome = TlsProbeOutcome::kUnreachable;
      result.detail = "conexão recusada ou sem rota até " + where;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      result.outcome = TlsProbeOutcome::kUnreachable;
      result.detail = "sem resposta de " + where + " em " + std::to_string(timeout) + " ms";
      break;
    case CURLE_PEER_FAILED_VERIFICATION: {
      // Stays X509_V_OK when the chain is good and curl refused the name, which again gives the
      // name text.
      long verify_result = X509_V_OK;
      curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &verify_result);
      result.outcome = TlsProbeOutcome::kUntrusted;
      result.detail = UntrustedText(verify_result);
      break;
    }
    default:
      if (state.trust_file_failed || rc == CURLE_SSL_CACERT_BADFILE) {
        result.outcome = TlsProbeOutcome::kBadTrustFile;
        result.detail = "os certificados confiáveis de " + options.ca_file + " não puderam ser lidos";
      } else {
        result.outcome = TlsProbeOutcome::kTlsFailed;
        result.detail = "falha na conexão segura: " +
                        (error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(rc)));
      }
      break;
  }
  // Curl's own messages can quote the proxy address, so the text is cleaned before it leaves this
  // function.
  result.detail = Blotted(std::move(result.detail), options.proxy);
  return result;
}

}  // namespace orvo
