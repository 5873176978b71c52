// A value that may be absent, as the wire records carry it: JSON null when
// empty, the value otherwise.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace orvo {

// NullableTypeName names T in the empty-read error ("string" for text).
template <class T>
struct NullableTypeName;
template <>
struct NullableTypeName<std::string> {
  static constexpr const char* kName = "string";
};
template <>
struct NullableTypeName<int> {
  static constexpr const char* kName = "Integer";
};
template <>
struct NullableTypeName<long long> {
  static constexpr const char* kName = "Int64";
};
template <>
struct NullableTypeName<double> {
  static constexpr const char* kName = "Double";
};
template <>
struct NullableTypeName<bool> {
  static constexpr const char* kName = "Boolean";
};

template <class T>
class Nullable {
 public:
  Nullable() = default;
  Nullable(T v) : value_(std::move(v)) {}  // NOLINT: a plain value converts implicitly
  Nullable(std::nullopt_t) {}              // NOLINT

  bool HasValue() const { return value_.has_value(); }
  bool IsNull() const { return !value_.has_value(); }
  void Clear() { value_.reset(); }

  // Value returns the value; an empty one raises std::runtime_error
  // "Nullable: Cannot convert SNull into <type>".
  const T& Value() const {
    if (!value_) {
      throw std::runtime_error(std::string("Nullable: Cannot convert SNull into ") + NullableTypeName<T>::kName);
    }
    return *value_;
  }
  const T& ValueOr(const T& fallback) const { return value_ ? *value_ : fallback; }

  bool operator==(const Nullable&) const = default;

 private:
  std::optional<T> value_;
};

}  // namespace orvo
