// Windows only. What the program's WinHTTP clients share: handle ownership,
// UTF-8 <-> UTF-16 at the API seam, splitting an https address, the session
// with this program's TLS versions and proxy, and the check of a server
// certificate against an extra PEM trust bundle, which WinHTTP cannot load.
//
// Checking a server against the bundle: WinHTTP cannot be stopped once it is
// about to send a request, so a server the system store refuses is first met
// with a request that carries nothing (ProbeServer), its certificate checked
// against the bundle, and only that certificate accepted afterwards
// (ServerCheck with a pinned certificate).
#pragma once

#ifdef _WIN32

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/deleter.h"

namespace orvo {

inline void CloseInternetHandle(void* handle) { WinHttpCloseHandle(handle); }
using InternetHandlePtr = std::unique_ptr<void, Deleter<CloseInternetHandle>>;

// WideFromUtf8 and Utf8FromWide convert at the API seam; invalid sequences
// become U+FFFD.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// WinHttpErrorText returns the system's text for a WinHTTP or Windows error
// code, or "erro <code>" when it has none.
std::string WinHttpErrorText(DWORD code);

struct HttpsAddress {
  std::wstring host;  // without brackets for an IPv6 address
  INTERNET_PORT port = 443;
  std::wstring path;  // path and query, at least "/"
  std::string host_utf8;
};

// ParseHttpsAddress splits an https address; nothing for any other scheme
// or a malformed address. User information in the address is dropped.
std::optional<HttpsAddress> ParseHttpsAddress(const std::string& url);

struct SessionOptions {
  std::string proxy;        // "host:port" or a URL, credentials allowed; empty: the system's proxy
  bool tls12_only = false;  // else TLS 1.2 and 1.3 where the system has it
};

// OpenSession opens a synchronous session with the TLS versions and proxy
// of options; without a proxy of its own it takes the system's (automatic
// proxy where Windows has it, else the user's proxy settings). Redirects
// are never followed. Returns null with GetLastError set on failure.
InternetHandlePtr OpenSession(const SessionOptions& options);

// SetTimeouts gives resolve, connect, send and receive their limits.
bool SetTimeouts(HINTERNET handle, std::chrono::milliseconds connect, std::chrono::milliseconds transfer);

// ApplyProxyCredentials sets the user and password of a proxy address that
// carries them on the request; the copies are wiped.
bool ApplyProxyCredentials(HINTERNET request, const std::string& proxy);

// ProxyUserInfo returns the "user:password" part of a proxy address, empty
// when it has none.
std::string ProxyUserInfo(std::string_view proxy);

enum class BundleVerdict {
  kTrusted,     // the bundle (with the server's own intermediates) vouches for it
  kUntrusted,   // no chain to the bundle, or out of date, or not for this name
  kUnreadable,  // the bundle could not be read
};

struct BundleCheck {
  BundleVerdict verdict = BundleVerdict::kUntrusted;
  long verify_result = 0;  // OpenSSL's X509_V_* code of the refusal
};

// QueryHeaderText returns the response header `query` (a WINHTTP_QUERY_*
// value), empty when the response has none.
std::string QueryHeaderText(HINTERNET request, DWORD query);

// QueryStatus returns the response's status code, 0 when there is none.
int QueryStatus(HINTERNET request);

// IsServerCertificateError tells whether a WinHTTP error means the server's
// certificate was refused.
bool IsServerCertificateError(DWORD code);

// BundleReadable tells whether the PEM bundle at ca_file can be loaded.
bool BundleReadable(const std::string& ca_file);

// CertificateProblemText describes a bundle refusal in the words of the
// other build's TLS library ("SSL certificate problem: ...").
std::string CertificateProblemText(const BundleCheck& check);

// CheckServerAgainstBundle verifies the server certificate `server` (its
// store's other certificates taken as intermediates) against the PEM bundle
// at ca_file, for host (a name or an IP address), as a TLS server.
BundleCheck CheckServerAgainstBundle(const CERT_CONTEXT* server, const std::string& ca_file, const std::string& host);

// SystemTrustsServer tells whether the system store vouches for `server` as
// a TLS server for host.
bool SystemTrustsServer(const CERT_CONTEXT* server, const std::wstring& host);

// Watches one request: for a second send of it, which it stops by closing
// the request handle (WinHTTP sending a request again on its own on a new
// connection, after the first went out on a kept one that died); and, when
// verifying, for the server certificate when an extra bundle is in use, or to
// stop a request once the server has proved who it is (`probe`). Arm it on
// the request before WinHttpSendRequest; afterwards, closed() tells whether
// it closed the request handle (release the owner then), resent() whether
// that was for a second send, and refused() whether the server failed the
// check. Lives as long as the request.
class ServerCheck {
 public:
  ServerCheck(std::string ca_file, std::wstring host, bool probe = false);
  ServerCheck(const ServerCheck&) = delete;
  ServerCheck& operator=(const ServerCheck&) = delete;

  // Arm watches request; with `verify`, also its server certificate, with
  // WinHTTP's unknown-authority check off when there is a bundle. False with
  // GetLastError set when WinHTTP refused.
  bool Arm(HINTERNET request, bool verify = true);

  // Pin makes the server certificate with these encoded bytes the only one
  // the bundle vouches for.
  void Pin(std::string certificate) { pinned_ = std::move(certificate); }

  // Notify takes one status notification of request, as WinHTTP gives it to
  // the armed request.
  void Notify(HINTERNET request, DWORD status);

  bool checked() const { return checked_; }
  bool refused() const { return refused_; }
  bool closed() const { return closed_; }
  bool resent() const { return resent_; }
  const BundleCheck& result() const { return result_; }
  // The encoded server certificate seen, when checked.
  const std::string& certificate() const { return certificate_; }

 private:
  static void CALLBACK OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, void* info, DWORD length);
  void Check(HINTERNET request);
  void Close(HINTERNET request);

  // Constant after construction.
  const std::string ca_file_;
  const std::wstring host_;
  const bool probe_;

  bool verify_ = true;
  bool sent_ = false;  // the request went out once
  bool checked_ = false;
  bool refused_ = false;
  bool closed_ = false;
  bool resent_ = false;
  BundleCheck result_;
  std::string pinned_;
  std::string certificate_;
};

struct ProbedServer {
  DWORD error = 0;          // WinHTTP's error when the handshake did not happen
  BundleCheck check;        // the bundle's verdict on the server certificate
  std::string certificate;  // its encoded bytes
};

// ProbeServer makes a TLS handshake with the server of `connection` through
// a HEAD request for path that carries no header of the caller's, stopped
// before it is sent, and checks the server certificate against the bundle.
ProbedServer ProbeServer(HINTERNET connection, const std::wstring& host, const std::wstring& path,
                         const std::string& ca_file);

// MayBeUntrustedServer tells whether a failed handshake may be the system
// store refusing the server (some WinHTTP versions report only a channel
// error).
bool MayBeUntrustedServer(DWORD code);

}  // namespace orvo

#endif  // _WIN32
