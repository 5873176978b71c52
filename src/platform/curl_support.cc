/*
 * Sets up libcurl, chooses the certificate folders a handle verifies with, manages header lists
 * and detects stalled transfers. UseSystemTrust asks SystemTrustFolder for the usable folders,
 * which are scanned again on each call. StallWatch keeps its state per object, and Start must come
 * before the first Stalled call.
 */
#include "platform/curl_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>

#include <openssl/crypto.h>
#include <openssl/x509.h>

namespace orvo {
namespace {

// IsHashEntryName tells whether name is the first entry OpenSSL tries for a
// subject hash: eight lower-case hex digits and ".0".
bool IsHashEntryName(std::string_view name) {
  // The length is tested first, since substr(8) throws on a shorter name.
  if (name.size() != 10 || name.substr(8) != ".0") return false;
  for (const char c : name.substr(0, 8)) {
    if ((c < '0' || c > '9') && (c < 'a' || c > 'f')) return false;
  }
  return true;
}

// HoldsHashEntry tells whether folder has a hash entry that leads to a file.
bool HoldsHashEntry(const std::string& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // A folder that cannot be opened or read further sets ec, which ends the scan as if no entry was
  // left.
  for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    // A separate code, so one unreadable entry is skipped without ending the scan.
    std::error_code kind_ec;
    if (IsHashEntryName(it->path().filename().native()) && it->is_regular_file(kind_ec)) return true;
  }
  return false;
}

}  // namespace

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string SystemTrustFolder() {
  // As OpenSSL reads it: a set variable wins, even empty, and is ignored in
  // a process running with raised privileges.
  const char* listed = secure_getenv(X509_get_default_cert_dir_env());
  const std::string_view folders = listed != nullptr ? listed : X509_get_default_cert_dir();
  std::string kept;
  std::size_t start = 0;
  // With <= a final empty piece is visited too; "/a::/b" gives "/a", "" and "/b", and the empty
  // one is dropped.
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string_view::npos) end = folders.size();
    const std::string folder(folders.substr(start, end - start));
    if (!folder.empty() && HoldsHashEntry(folder)) {
      if (!kept.empty()) kept += ':';
      kept += folder;
    }
    start = end + 1;
  }
  return kept;
}

CURLcode UseSystemTrust(CURL* curl) {
  const std::string folder = SystemTrustFolder();
  if (folder.empty()) return CURLE_OK;
  if (const CURLcode rc = curl_easy_setopt(curl, CURLOPT_CAPATH, folder.c_str()); rc != CURLE_OK) return rc;
  return curl_easy_setopt(curl, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
}

void FreeHeaderList(curl_slist* list) {
  for (curl_slist* item = list; item != nullptr; item = item->next) {
    // The wipe has to come before the free; OPENSSL_cleanse is not optimised away as a plain
    // memset could be.
    OPENSSL_cleanse(item->data, std::strlen(item->data));
  }
  curl_slist_free_all(list);
}

void AppendHeader(HeaderListPtr& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  // On failure the old list is untouched and still owned by the caller's pointer.
  if (grown == nullptr) throw std::bad_alloc();
  (void)list.release();
  // For a non-empty list curl returns the same head, so without the release above reset would free
  // the list it had just taken.
  list.reset(grown);
}

void StallWatch::Start(std::chrono::steady_clock::duration limit) {
  limit_ = limit;
  bytes_moved_ = 0;
  last_activity_ = std::chrono::steady_clock::now();
  stalled_ = false;
}

bool StallWatch::Stalled(curl_off_t bytes_moved) {
  const auto now = std::chrono::steady_clock::now();
  // Any difference counts as activity, a counter that drops back included.
  if (bytes_moved != bytes_moved_) {
    bytes_moved_ = bytes_moved;
    last_activity_ = now;
    return false;
  }
  if (now - last_activity_ < limit_) return false;
  // Stays set until the next Start, even if bytes move again.
  stalled_ = true;
  return true;
}

}  // namespace orvo
