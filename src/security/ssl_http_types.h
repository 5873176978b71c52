// Enumerations of the HTTPS side of the certificate facade: which HTTP
// implementation posts the web-service calls and which TLS version it uses.
// The ordinal of each value is its position in the list.
#pragma once

namespace orvo {

enum class SSLHttpLib { httpNone, httpWinINet, httpWinHttp, httpOpenSSL, httpIndy };

enum class SSLType { LT_all, LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1, LT_TLSv1_2, LT_SSHv2 };

}  // namespace orvo
