// Pieces every libcurl client of the program shares: the library's one-time
// set-up, the system trust every handle verifies servers with, header lists
// that are wiped before they are freed (they can hold a bearer token or
// another authorisation value), and the watch that abandons a transfer that
// has stopped moving bytes.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/deleter.h"

namespace orvo {

// InitCurlOnce sets up libcurl for the process, once, whatever the thread.
void InitCurlOnce();

// SystemTrustFolder returns the folders where OpenSSL looks for certificates
// by the hash of their subject name (the ':'-separated list in SSL_CERT_DIR
// when that variable is set, else X509_get_default_cert_dir()), keeping those
// that hold at least one "<8 hex digits>.0" entry naming a file; the kept ones
// are joined by ':' in their order. Empty when none qualifies.
std::string SystemTrustFolder();

// UseSystemTrust makes curl verify servers against SystemTrustFolder() in
// place of its trust bundle file: a handshake then reads only the issuers it
// needs instead of parsing every certificate of the bundle, and libcurl keeps
// no CA cache for the handle. Without such a folder the handle keeps libcurl's
// defaults (the bundle). Returns the code of a setting curl refused; the
// bundle is dropped only once the folder is set.
CURLcode UseSystemTrust(CURL* curl);

// FreeHeaderList wipes every line of the list, then frees it.
void FreeHeaderList(curl_slist* list);
using HeaderListPtr = std::unique_ptr<curl_slist, Deleter<FreeHeaderList>>;

// AppendHeader adds one header line; raises std::bad_alloc when curl cannot.
void AppendHeader(HeaderListPtr& list, const std::string& line);

// Tells when a transfer has moved no byte for `limit`. Start it before each
// transfer and feed it the bytes moved so far from curl's progress callback.
class StallWatch {
 public:
  void Start(std::chrono::steady_clock::duration limit);
  // Stalled returns true, and remembers it, once `bytes_moved` has not
  // changed for the limit.
  bool Stalled(curl_off_t bytes_moved);
  bool stalled() const { return stalled_; }

 private:
  std::chrono::steady_clock::duration limit_{};
  curl_off_t bytes_moved_ = 0;
  std::chrono::steady_clock::time_point last_activity_;
  bool stalled_ = false;
};

}  // namespace orvo
