#include "platform/curl_support.h"

#include <cstring>
#include <mutex>
#include <new>

#include <openssl/crypto.h>

namespace orvo {

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void FreeHeaderList(curl_slist* list) {
  for (curl_slist* item = list; item != nullptr; item = item->next) {
    OPENSSL_cleanse(item->data, std::strlen(item->data));
  }
  curl_slist_free_all(list);
}

void AppendHeader(HeaderListPtr& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) throw std::bad_alloc();
  (void)list.release();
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
  if (bytes_moved != bytes_moved_) {
    bytes_moved_ = bytes_moved;
    last_activity_ = now;
    return false;
  }
  if (now - last_activity_ < limit_) return false;
  stalled_ = true;
  return true;
}

}  // namespace orvo
