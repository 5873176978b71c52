// Which failures of this build's HTTPS library happen before a byte of the
// request has left: name resolution, connection, TLS handshake and
// certificate checks. A request that failed so was certainly not received.
#pragma once

namespace orvo {

// FailedBeforeSending tells whether the library's own error code (libcurl's
// CURLcode, WinHTTP's error) is one of those failures.
bool FailedBeforeSending(int library_error_code);

}  // namespace orvo
