// Secret text (PIN, PFX password, bearer token copies) that is wiped from
// memory when it is destroyed or cleared.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace orvo {

// Overwrites the bytes of s in a way the optimiser cannot drop.
void WipeString(std::string& s);

// Owns one secret. Copying is explicit (Clone) so secrets do not spread by
// accident; moving leaves the source empty.
class SecureString {
 public:
  SecureString() = default;
  explicit SecureString(std::string value) : value_(std::move(value)) {}
  SecureString(const SecureString&) = delete;
  SecureString& operator=(const SecureString&) = delete;
  SecureString(SecureString&& other) noexcept : value_(std::move(other.value_)) { other.Clear(); }
  SecureString& operator=(SecureString&& other) noexcept {
    if (this != &other) {
      Clear();
      value_ = std::move(other.value_);
      other.Clear();
    }
    return *this;
  }
  ~SecureString() { Clear(); }

  SecureString Clone() const { return SecureString(value_); }
  void Clear() { WipeString(value_); }
  bool empty() const { return value_.empty(); }
  std::string_view view() const { return value_; }
  const char* c_str() const { return value_.c_str(); }

 private:
  std::string value_;
};

}  // namespace orvo
