// Whether a server can be reached over HTTPS and proves who it is with the
// trust the program is configured with: a connection (through the proxy, if
// any) and a TLS handshake with the server's certificate and name verified.
// No request is sent, no credential and no client certificate is offered.
#pragma once

#include <chrono>
#include <string>

#include "platform/check_result.h"

namespace orvo {

struct TlsProbeOptions {
  std::string ca_file;                      // extra PEM trust bundle beside the system store; empty: none
  std::string proxy;                        // proxy address; empty: the usual proxy variables
  std::chrono::milliseconds timeout{5000};  // resolving, connecting and the handshake together
  bool tls12_only = false;                  // offer TLS 1.2 only, as the eSocial transport does
};

enum class TlsProbeOutcome {
  kVerified,      // connected, server certificate and name verified
  kUnreachable,   // name not resolved, connection refused, no answer in time
  kUntrusted,     // the server's certificate failed verification
  kBadTrustFile,  // the extra trust bundle could not be read
  kTlsFailed,     // the handshake failed for another reason
};

struct TlsProbeResult {
  TlsProbeOutcome outcome = TlsProbeOutcome::kTlsFailed;
  // The server asked for a client certificate. With kVerified the server had
  // already been verified when it asked, even if it then refused to go on
  // without one.
  bool client_certificate_requested = false;
  std::string detail;  // why it failed, in the user's words; never a credential
};

// ProbeTls connects to the host and port of url (an https address). Never
// throws for network or TLS failures; they are the result.
TlsProbeResult ProbeTls(const std::string& url, const TlsProbeOptions& options);

// ReachabilityCheck probes url and reports it as a set-up check: reachable
// and verified, or why not and what to do; trust_setting names the setting
// of the extra trust bundle in the advice.
CheckResult ReachabilityCheck(std::string subject, const std::string& url, const TlsProbeOptions& options,
                              const std::string& trust_setting);

// UrlWithoutCredentials returns url with any "user:password@" part removed,
// for showing it.
std::string UrlWithoutCredentials(const std::string& url);

}  // namespace orvo
