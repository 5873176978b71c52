// What the libcurl and WinHTTP back-ends of ProbeTls share.
#pragma once

#include <string>
#include <string_view>

namespace orvo {

// UntrustedText describes a refused server certificate by OpenSSL's
// verification result (X509_V_OK: the certificate is not for the name).
std::string UntrustedText(long verify_result);

// UserInfo returns the "user:password" part of an address, empty when it
// has none.
std::string UserInfo(std::string_view address);

}  // namespace orvo
