/*
 * Sets up WinHTTP sessions and requests and decides whether a server is accepted, first by the
 * Windows trust store and then by a PEM bundle checked with OpenSSL. OpenSession makes the
 * session; ServerCheck::Arm must run on a request before it is sent, because the verdict is
 * reached inside WinHTTP's status callback, when the certificate is known and the request is about
 * to go out. ProbeServer drives the same check with a bare HEAD request and returns the
 * certificate and verdict. When the check closes a request, the handle's owner must give it up
 * instead of closing it again.
 */
#include "platform/winhttp_support.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace orvo {
namespace {

constexpr const wchar_t* kUserAgent = L"native.app.orvo";

inline void FreeLocal(void* p) { LocalFree(p); }
inline void FreeGlobal(wchar_t* p) { GlobalFree(p); }
inline void FreeCertificate(const CERT_CONTEXT* c) { CertFreeCertificateContext(c); }
inline void FreeChain(const CERT_CHAIN_CONTEXT* chain) { CertFreeCertificateChain(chain); }
// Frees the stack and the certificates in it, so a certificate pushed onto such a stack must have
// no other owner.
inline void FreeX509Stack(STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }

using LocalTextPtr = std::unique_ptr<void, Deleter<FreeLocal>>;
using GlobalTextPtr = std::unique_ptr<wchar_t, Deleter<FreeGlobal>>;
using ChainPtr = std::unique_ptr<const CERT_CHAIN_CONTEXT, Deleter<FreeChain>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), Deleter<FreeX509Stack>>;
using X509StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX_free>>;

// ProxyHostPort returns "host:port" of a proxy address, without scheme,
// credentials or path.
std::string ProxyHostPort(std::string_view proxy) {
  const std::size_t scheme = proxy.find("://");
  if (scheme != std::string_view::npos) proxy.remove_prefix(scheme + 3);
  proxy = proxy.substr(0, proxy.find('/'));
  const std::size_t at = proxy.rfind('@');
  if (at != std::string_view::npos) proxy.remove_prefix(at + 1);
  return std::string(proxy);
}

void WipeWide(std::wstring& text) {
  // The zeros are written before clear(), which sets the size to 0 but leaves the characters in
  // memory. SecureZeroMemory is not optimized away, as an ordinary fill of memory that is not read
  // again may be.
  SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
  text.clear();
}

X509Ptr ToX509(const CERT_CONTEXT* context) {
  // d2i_X509 moves the pointer it is given past the bytes it read, so it gets a local copy. The
  // result is null when the bytes cannot be decoded.
  const unsigned char* der = context->pbCertEncoded;
  return X509Ptr(d2i_X509(nullptr, &der, static_cast<long>(context->cbCertEncoded)));
}

}  // namespace

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // A failed conversion gives empty text, just as empty input does; ParseHttpsAddress therefore
  // refuses an empty result.
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string WinHttpErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
  // Only codes in WinHTTP's own range are looked up in winhttp.dll. For others the flag is missing
  // and the module passed below is ignored.
  if (winhttp != nullptr && code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    flags |= FORMAT_MESSAGE_FROM_HMODULE;
  }
  const DWORD n = FormatMessageW(flags, winhttp, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const LocalTextPtr owner(buffer);
  if (n == 0 || buffer == nullptr) return "erro " + std::to_string(code);
  std::wstring_view text(buffer, n);
  // The full stop is cut too, so that the text fits inside a longer message: "Access is
  // denied.\r\n" becomes "Access is denied".
  while (!text.empty() &&
         (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.')) {
    text.remove_suffix(1);
  }
  return Utf8FromWide(text);
}

std::optional<HttpsAddress> ParseHttpsAddress(const std::string& url) {
  std::wstring wide = WideFromUtf8(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 beside a null pointer asks for a pointer into the given text instead of a copy.
  // The parts thus point into wide, are not terminated, and must be read by their lengths while
  // wide lives.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  if (wide.empty() || !WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) ||
      parts.nScheme != INTERNET_SCHEME_HTTPS || parts.dwHostNameLength == 0) {
    return std::nullopt;
  }
  HttpsAddress address;
  address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  // An IPv6 host loses its brackets, "[::1]" becoming "::1", because the address test in
  // CheckServerAgainstBundle takes the bare form.
  if (address.host.size() > 2 && address.host.front() == L'[' && address.host.back() == L']') {
    address.host = address.host.substr(1, address.host.size() - 2);
  }
  address.port = parts.nPort;
  address.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  address.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (address.path.empty()) address.path = L"/";
  address.host_utf8 = Utf8FromWide(address.host);
  return address;
}

// Returns null when the session cannot be opened or when its TLS versions or redirect rule cannot
// be set, so callers do not get a session with the system's defaults in their place.
InternetHandlePtr OpenSession(const SessionOptions& options) {
  InternetHandlePtr session;
  if (!options.proxy.empty()) {
    // The session takes only the proxy's host and port; ApplyProxyCredentials puts the user and
    // password on the request.
    const std::wstring proxy = WideFromUtf8(ProxyHostPort(options.proxy));
    session.reset(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
  } else {
    // Windows 8.1 and later work the system's proxy out themselves; earlier
    // ones refuse the access type, and get the user's fixed proxy, if any.
    session.reset(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
      WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
      const bool have_ie = WinHttpGetIEProxyConfigForCurrentUser(&ie) != FALSE;
      // The caller has to free these three strings, so each gets an owner at once; auto_config is
      // held only for that.
      const GlobalTextPtr auto_config(have_ie ? ie.lpszAutoConfigUrl : nullptr);
      const GlobalTextPtr proxy(have_ie ? ie.lpszProxy : nullptr);
      const GlobalTextPtr bypass(have_ie ? ie.lpszProxyBypass : nullptr);
      if (proxy) {
        session.reset(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.get(),
                                  bypass ? bypass.get() : WINHTTP_NO_PROXY_BYPASS, 0));
      } else {
        session.reset(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0));
      }
    }
  }
  if (!session) return session;
  // TLS 1.2 is offered in both cases, and tls12_only merely leaves 1.3 out.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  if (!options.tls12_only) protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    // A system without TLS 1.3 refuses the whole set.
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      return nullptr;
    }
  }
  // A redirect comes back as an ordinary response, so the request does not move to a host the
  // caller did not name.
  DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects)) return nullptr;
  return session;
}

bool SetTimeouts(HINTERNET handle, std::chrono::milliseconds connect, std::chrono::milliseconds transfer) {
  const auto ms = [](std::chrono::milliseconds d) {
    // WinHTTP takes the limits as int, so longer ones are cut to 0x7fffffff ms, about 24 days; a
    // plain cast could make them negative.
    return static_cast<int>(std::min<long long>(d.count(), 0x7fffffff));
  };
  // The order is resolve, connect, send, receive: the first two each get the connect limit, the
  // last two the transfer limit.
  return WinHttpSetTimeouts(handle, ms(connect), ms(connect), ms(transfer), ms(transfer)) != FALSE;
}

std::string ProxyUserInfo(std::string_view proxy) {
  const std::size_t scheme = proxy.find("://");
  if (scheme != std::string_view::npos) proxy.remove_prefix(scheme + 3);
  proxy = proxy.substr(0, proxy.find('/'));
  const std::size_t at = proxy.rfind('@');
  return at == std::string_view::npos ? std::string() : std::string(proxy.substr(0, at));
}

bool ApplyProxyCredentials(HINTERNET request, const std::string& proxy) {
  std::string info = ProxyUserInfo(proxy);
  // A proxy without credentials needs nothing set, which is success and not a failure.
  if (info.empty()) return true;
  const std::size_t colon = info.find(':');
  // The first colon splits, so "u:a:b" is user "u" with password "a:b". Without a colon, substr
  // takes the whole text as the user and the password is empty.
  std::wstring user = WideFromUtf8(std::string_view(info).substr(0, colon));
  std::wstring password =
      colon == std::string::npos ? std::wstring() : WideFromUtf8(std::string_view(info).substr(colon + 1));
  // Both wide copies exist by now, so the narrow one is wiped. The wide ones follow after the
  // options are set, also when setting them failed.
  OPENSSL_cleanse(info.data(), info.size());
  const bool ok =
      WinHttpSetOption(request, WINHTTP_OPTION_PROXY_USERNAME, user.data(), static_cast<DWORD>(user.size())) &&
      WinHttpSetOption(request, WINHTTP_OPTION_PROXY_PASSWORD, password.data(), static_cast<DWORD>(password.size()));
  WipeWide(user);
  WipeWide(password);
  return ok;
}

std::string QueryHeaderText(HINTERNET request, DWORD query) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  // The first call has no buffer and should fail with this error, leaving the size in bytes with
  // the terminator. For "text/xml" that is 18, which gives room for 10 characters; after the
  // second call size is 16, and the text is cut to 8.
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  text.resize(size / sizeof(wchar_t));
  return Utf8FromWide(text);
}

int QueryStatus(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    // 0 is not an HTTP status, so callers can tell "no status" from an answer.
    return 0;
  }
  return static_cast<int>(status);
}

// Lists the codes that blame the server's certificate by themselves. The channel error has other
// causes too, so only MayBeUntrustedServer counts it.
bool IsServerCertificateError(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE: return true;
    default: return false;
  }
}

bool BundleReadable(const std::string& ca_file) {
  X509StorePtr store(X509_STORE_new());
  const bool ok = store && X509_STORE_load_file(store.get(), ca_file.c_str()) == 1;
  // OpenSSL's error queue belongs to the thread and outlasts this call; an entry left there could
  // be taken for the failure of a later operation.
  ERR_clear_error();
  return ok;
}

std::string CertificateProblemText(const BundleCheck& check) {
  return std::string("SSL certificate problem: ") + X509_verify_cert_error_string(check.verify_result);
}

BundleCheck CheckServerAgainstBundle(const CERT_CONTEXT* server, const std::string& ca_file, const std::string& host) {
  BundleCheck check;
  // The store starts empty and receives only the bundle, so the Windows authorities have no part
  // in this verdict.
  X509StorePtr store(X509_STORE_new());
  if (!store || X509_STORE_load_file(store.get(), ca_file.c_str()) != 1) {
    ERR_clear_error();
    check.verdict = BundleVerdict::kUnreadable;
    return check;
  }
  X509Ptr leaf = server != nullptr ? ToX509(server) : nullptr;
  X509StackPtr intermediates(sk_X509_new_null());
  // The context borrows the store, the leaf and the intermediates. It is declared after them so
  // that it is destroyed first.
  X509StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!leaf || !intermediates || !ctx) {
    ERR_clear_error();
    check.verify_result = X509_V_ERR_UNSPECIFIED;
    return check;
  }
  // The certificates that came with the server's own only help to build a path; trust must still
  // come from the bundle.
  if (server->hCertStore != nullptr) {
    const CERT_CONTEXT* other = nullptr;
    // Each call frees the context passed in, so the loop has to run until null; leaving it early
    // would leak the current one.
    while ((other = CertEnumCertificatesInStore(server->hCertStore, other)) != nullptr) {
      if (CertCompareCertificate(X509_ASN_ENCODING, other->pCertInfo, server->pCertInfo)) continue;
      X509Ptr cert = ToX509(other);
      // The stack owns the certificate only once the push has succeeded; on failure cert keeps it
      // and frees it.
      if (cert && sk_X509_push(intermediates.get(), cert.get()) > 0) (void)cert.release();
    }
  }
  if (X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), intermediates.get()) != 1) {
    ERR_clear_error();
    check.verify_result = X509_V_ERR_UNSPECIFIED;
    return check;
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  // Purpose and name must be set before X509_verify_cert runs, or a valid chain issued for another
  // host would pass.
  X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
  // A host that parses as an IP address is matched against the certificate's address entries, any
  // other against its names.
  const std::unique_ptr<ASN1_OCTET_STRING, Deleter<ASN1_OCTET_STRING_free>> ip(a2i_IPADDRESS(host.c_str()));
  if (ip) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, host.data(), host.size());
  }
  ERR_clear_error();
  if (X509_verify_cert(ctx.get()) == 1) {
    check.verdict = BundleVerdict::kTrusted;
  } else {
    check.verify_result = X509_STORE_CTX_get_error(ctx.get());
  }
  ERR_clear_error();
  return check;
}

bool SystemTrustsServer(const CERT_CONTEXT* server, const std::wstring& host) {
  if (server == nullptr) return false;
  char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
  char* usages[] = {server_auth};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  const CERT_CHAIN_CONTEXT* raw = nullptr;
  // Success here means only that a chain was built, even a faulty one; whether it is acceptable is
  // decided by the policy check below.
  if (!CertGetCertificateChain(nullptr, server, nullptr, server->hCertStore, &para, 0, nullptr, &raw)) return false;
  const ChainPtr chain(raw);
  // The policy structure wants a writable string, so it gets a copy of host.
  std::wstring name = host;
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  // The call's own result says only that the check could be made; the verdict is in dwError, where
  // 0 means accepted.
  return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status) && status.dwError == 0;
}

ServerCheck::ServerCheck(std::string ca_file, std::wstring host, bool probe)
    : ca_file_(std::move(ca_file)), host_(std::move(host)), probe_(probe) {}

// Prepares the request and clears the state of an earlier one, so the object can be armed again;
// pinned_ keeps its value. The request holds a pointer to this object, which must stay in place
// while callbacks can arrive.
bool ServerCheck::Arm(HINTERNET request, bool verify) {
  verify_ = verify;
  sent_ = checked_ = refused_ = closed_ = resent_ = false;
  result_ = {};
  if (verify_ && !ca_file_.empty()) {
    DWORD flags = 0;
    DWORD size = sizeof flags;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, &size)) flags = 0;
    // With a bundle, WinHTTP must let an unknown authority pass, or the handshake would fail
    // before Check could consult the bundle. Only that one error is waived here; Check then has to
    // give the verdict.
    flags |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    if (!WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags)) return false;
  }
  DWORD_PTR self = reinterpret_cast<DWORD_PTR>(this);
  return WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &self, sizeof self) &&
         WinHttpSetStatusCallback(request, &ServerCheck::OnStatus,
                                  WINHTTP_CALLBACK_FLAG_SEND_REQUEST | WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER,
                                  0) != WINHTTP_INVALID_STATUS_CALLBACK;
}

void CALLBACK ServerCheck::OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, void*, DWORD) {
  // Without a context there is no object to tell, so the event is dropped.
  if (context != 0) reinterpret_cast<ServerCheck*>(context)->Notify(handle, status);
}

void ServerCheck::Notify(HINTERNET request, DWORD status) {
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
      // This status follows the TLS handshake, so the server's certificate can be queried. It may
      // come again for the same request, which Check handles by running once.
      if (verify_) Check(request);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_SENT: sent_ = true; break;
    case WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER:
      // A new connection for a request already sent: it would go out again.
      if (sent_ && !closed_) {
        // The test of closed_ above keeps one handle from being closed twice.
        resent_ = true;
        Close(request);
      }
      break;
    default: break;
  }
}

void ServerCheck::Close(HINTERNET request) {
  // Closing the handle ends the request; WinHTTP may still send what it has
  // prepared, which is why only a credential-free request meets a server
  // not yet vouched for.
  closed_ = true;
  // The callback is removed first, so closing the handle does not call back into this object.
  WinHttpSetStatusCallback(request, nullptr, 0, 0);
  WinHttpCloseHandle(request);
}

void ServerCheck::Check(HINTERNET request) {
  if (checked_) return;
  checked_ = true;
  const CERT_CONTEXT* raw = nullptr;
  DWORD size = sizeof raw;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size)) raw = nullptr;
  // The query hands over a certificate context that the caller must free, so it is owned before
  // the first use.
  const std::unique_ptr<const CERT_CONTEXT, Deleter<FreeCertificate>> server(raw);
  if (server) certificate_.assign(reinterpret_cast<const char*>(server->pbCertEncoded), server->cbCertEncoded);
  // The system's trust is asked first and settles the matter. Only when it says no does a pinned
  // certificate count, which must match byte for byte, and only without a pin is the bundle read.
  // With no certificate or no bundle the server is refused.
  if (SystemTrustsServer(server.get(), host_)) {
    result_.verdict = BundleVerdict::kTrusted;
  } else if (!server || ca_file_.empty()) {
    result_ = BundleCheck{BundleVerdict::kUntrusted, X509_V_ERR_UNSPECIFIED};
  } else if (!pinned_.empty()) {
    result_ = pinned_ == certificate_ ? BundleCheck{BundleVerdict::kTrusted, X509_V_OK}
                                      : BundleCheck{BundleVerdict::kUntrusted, X509_V_ERR_CERT_REJECTED};
  } else {
    result_ = CheckServerAgainstBundle(server.get(), ca_file_, Utf8FromWide(host_));
  }
  refused_ = result_.verdict != BundleVerdict::kTrusted;
  // A probe ends here even with an accepted server, since it needs only the verdict and not an
  // answer.
  if (refused_ || probe_) Close(request);
}

bool MayBeUntrustedServer(DWORD code) {
  return IsServerCertificateError(code) || code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR;
}

// Learns the certificate and verdict of a server without waiting for a response. The result holds
// either a check or, when the connection failed before one could be made, the error code.
ProbedServer ProbeServer(HINTERNET connection, const std::wstring& host, const std::wstring& path,
                         const std::string& ca_file) {
  ProbedServer probed;
  InternetHandlePtr request(WinHttpOpenRequest(connection, L"HEAD", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                               WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  ServerCheck check(ca_file, host, /*probe=*/true);
  if (!request || !check.Arm(request.get())) {
    probed.error = GetLastError();
    return probed;
  }
  const bool sent =
      WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) != FALSE;
  // Read at once, before another call can replace the thread's last error. A request closed by the
  // check fails too, so an error alone does not mean that there is no verdict.
  const DWORD error = sent ? ERROR_SUCCESS : GetLastError();
  if (check.closed()) (void)request.release();  // closed by the check
  if (error == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED) {
    // The server asked for a client certificate: its own came before that.
    const CERT_CONTEXT* raw = nullptr;
    DWORD size = sizeof raw;
    if (WinHttpQueryOption(request.get(), WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) && raw != nullptr) {
      const std::unique_ptr<const CERT_CONTEXT, Deleter<FreeCertificate>> server(raw);
      probed.certificate.assign(reinterpret_cast<const char*>(server->pbCertEncoded), server->cbCertEncoded);
      probed.check = CheckServerAgainstBundle(server.get(), ca_file, Utf8FromWide(host));
      return probed;
    }
  }
  if (!check.checked()) {
    // If sending worked but no check ran, an error is reported all the same, so a missing verdict
    // is not taken for acceptance.
    probed.error = error != ERROR_SUCCESS ? error : static_cast<DWORD>(ERROR_WINHTTP_SECURE_FAILURE);
    return probed;
  }
  probed.certificate = check.certificate();
  probed.check = check.result();
  return probed;
}

}  // namespace orvo
