// HttpsConnection: the program's one HTTPS client, over libcurl on Linux
// (https_connection_curl.cc) and WinHTTP on Windows
// (https_connection_winhttp.cc). The HR back-end client, the eSocial
// transport and the set-up checks' probe all go through it.
//
// One object keeps its connections alive across exchanges (a token signs one
// TLS handshake per peer, not one per call). The server's certificate and
// name are always verified, against the system trust plus an optional PEM
// bundle; only https is spoken, over HTTP/1.1.
//
// A request goes out once per Exchange: the connection never sends it again
// on its own, not on a kept connection found dead after the request was
// written, not after a redirect (never followed), not for an authentication
// round. Such an attempt fails (kClosed) and the caller decides.
//
// Not thread-safe: one object per command thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#else
#include <openssl/evp.h>
#include <openssl/x509.h>
#endif

namespace orvo {

struct HttpsOptions {
  std::string ca_file;  // extra PEM trust bundle beside the system trust; empty: none
  // Proxy address ("host:port" or a URL, credentials allowed); empty: the
  // environment's proxy variables (libcurl) or the system's proxy (WinHTTP).
  std::string proxy;
  bool tls12_only = false;  // offer TLS 1.2 only
  // Resolving, connecting and the TLS handshake together.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // An exchange that moves no byte for this long is abandoned.
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(120)};
  // The whole exchange, from the first byte to the last; zero: no bound.
  std::chrono::milliseconds call_timeout{0};
  // Largest answer body held in memory (a body given to a sink is not bound).
  std::uint64_t max_answer_bytes = std::numeric_limits<std::uint64_t>::max();
};

// The certificate a request is sent with, as this system's library takes it.
#ifdef _WIN32
struct TlsClientIdentity {
  const CERT_CONTEXT* certificate = nullptr;  // a store context with its key; null: none
};
#else
struct TlsClientIdentity {
  X509* certificate = nullptr;  // observers; both null: none
  EVP_PKEY* key = nullptr;
};
#endif

// Receives a body piece by piece as it arrives; what it raises ends the
// exchange and reaches the caller.
using HttpsBodySink = std::function<void(std::string_view)>;

struct HttpsRequest {
  std::string method = "POST";  // "POST" or "GET"
  std::string url;
  // Complete "Name: value" lines; "Name;" sends the header with an empty
  // value and "Name:" drops a header the library would add of its own. The
  // connection sends no "Expect" and, without a body, no content type.
  std::vector<std::string> headers;
  std::string_view body;  // sent as it is (POST)
  TlsClientIdentity identity;
  // When set, the body of a 2xx answer goes to the sink instead of the
  // response, and is not bound by max_answer_bytes.
  HttpsBodySink success_sink;
};

struct HttpsResponse {
  int status = 0;            // 0 when no status line came
  std::string reason;        // reason phrase of the status line
  std::string content_type;  // Content-Type header value, as sent
  std::string body;          // what was received, also of a failed exchange
};

enum class HttpsFault {
  kNone,
  kBadAddress,         // not an https address
  kResolve,            // the server's name was not resolved
  kResolveProxy,       // the proxy's name was not resolved
  kConnect,            // refused, or no route
  kTimeout,            // connecting or the handshake took longer than connect_timeout
  kStalled,            // no byte moved for stall_timeout
  kCallTimeout,        // the exchange passed call_timeout
  kClosed,             // the connection was reset or closed before a whole answer came
  kServerCertificate,  // the server's certificate was refused
  kTrustFile,          // the extra trust bundle could not be read
  kClientCertificate,  // the client certificate or its key was refused or failed
  kSecureChannel,      // the TLS handshake failed otherwise
  kTlsRefused,         // the secure channel failed, the library does not say whether over the certificate
  kTooLarge,           // the answer passed max_answer_bytes
  kOther,
};

struct HttpsFailure {
  HttpsFault fault = HttpsFault::kNone;
  // The library's own code (CURLcode, WinHTTP error), the library's time-out
  // code for the time-outs and its "nothing received" code for kClosed.
  long code = 0;
  // OpenSSL's X509_V_* code of a refused server certificate, when known
  // (X509_V_OK: the certificate is not for the server's name).
  std::optional<long> verify_result;
  // The library's description, in its own words, with every proxy
  // credential blotted out; never a header value.
  std::string text;
};

struct HttpsHandshake {
  HttpsFailure failure;  // kNone: connected and the server verified
  // The server asked for a client certificate (none is offered). With kNone
  // the server had been verified when it asked, even if it then refused to go
  // on without one.
  bool client_certificate_requested = false;
  // The handshake ended there, the server not going on without one.
  bool client_certificate_required = false;
  std::string host;  // the address's host, without brackets
};

class HttpsConnection {
 public:
  // Raises std::runtime_error ("Falha ao criar o cliente HTTP") when the
  // library cannot be set up.
  explicit HttpsConnection(HttpsOptions options);
  ~HttpsConnection();
  HttpsConnection(const HttpsConnection&) = delete;
  HttpsConnection& operator=(const HttpsConnection&) = delete;

  // Exchange sends the request once and receives its answer into response.
  // Returns the failure, fault kNone when an answer (of any status) came
  // whole. What the success sink raises is raised again.
  HttpsFailure Exchange(const HttpsRequest& request, HttpsResponse& response);

  // Handshake connects to the host and port of url (through the proxy) and
  // makes a TLS handshake with the server verified, without sending any
  // request, credential or client certificate. Uses connect_timeout for the
  // whole of it. Raises std::runtime_error when the library cannot be set up
  // for it.
  HttpsHandshake Handshake(const std::string& url);

 private:
  class Impl;  // this system's library
  std::unique_ptr<Impl> impl_;
};

// UrlUserInfo returns the "user:password" part of an address, empty when it
// has none.
std::string UrlUserInfo(std::string_view address);

// BlotCredentials replaces every occurrence of the user information of the
// given addresses in text by "***".
std::string BlotCredentials(std::string text, const std::vector<std::string>& addresses);

}  // namespace orvo
