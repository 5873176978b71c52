// Writes the JSON body of one HR back-end request: compact, members in
// declaration order, every record field always present.
//
// Records are numbered with "$id" in writing order across the whole body,
// depth first (a record before the records inside it, list items in order),
// each followed by its "@xdata.type"; a record met a second time in the same
// body is written as {"$ref": n}. Values of type DateTime (double) are written
// as date-time text. One writer per body; not thread-safe.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "hrapi/esocial_enums.h"
#include "hrapi/xdata_object.h"
#include "platform/date_time.h"
#include "platform/nullable.h"

namespace orvo {

template <class T>
concept XDataRecord = std::derived_from<T, XDataObject> && requires {
  T::kQualifiedName;
};

class XDataJsonWriter {
 public:
  // BeginObject / EndObject enclose a plain JSON object (a parameter object);
  // Key names the next member of the innermost one.
  void BeginObject();
  void EndObject();
  void Key(std::string_view name);

  void Value(std::string_view text);
  void Value(const std::string& text) { Value(std::string_view(text)); }
  void Value(const char* text) { Value(std::string_view(text)); }
  void Value(bool flag);
  void Value(DateTime date_time);
  template <std::integral T>
  requires(!std::same_as<T, bool>) void Value(T number) {
    BeforeValue();
    out_ += std::to_string(static_cast<std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>>(number));
  }
  template <XDataEnum E>
  void Value(E value) {
    Value(EnumName(value));
  }
  template <class T>
  void Value(const Nullable<T>& value) {
    if (value.HasValue()) {
      Value(value.Value());
    } else {
      Null();
    }
  }
  template <XDataRecord T>
  void Value(const T* record) {
    if (record == nullptr) return Null();
    if (!BeginRecord(record)) return;
    T::VisitFields(*record, [this](std::string_view name, const auto& field) {
      Key(name);
      Value(field);
    });
    EndObject();
  }
  template <XDataRecord T>
  void Value(const T& record) {
    Value(&record);
  }
  template <XDataRecord T>
  void Value(const std::vector<T*>& list) {
    BeforeValue();
    out_ += '[';
    first_.push_back(true);
    for (const T* item : list) Value(item);
    first_.pop_back();
    out_ += ']';
  }
  void Null();

  // text returns the JSON written so far.
  const std::string& text() const { return out_; }
  std::string TakeText() && { return std::move(out_); }

 private:
  void BeforeValue();
  // BeginRecord opens a record's object and writes "$id" and "@xdata.type",
  // or writes its "$ref" and returns false when it was written before.
  bool BeginRecord(const XDataObject* record);

  std::string out_;
  std::vector<bool> first_;  // per open object/array: no member written yet
  bool after_key_ = false;   // a member name was just written
  int next_id_ = 0;
  std::unordered_map<const XDataObject*, int> ids_;
};

// WriteXDataBody returns the body for one record sent as the whole body.
template <XDataRecord T>
std::string WriteXDataBody(const T& record) {
  XDataJsonWriter writer;
  writer.Value(record);
  return std::move(writer).TakeText();
}

}  // namespace orvo
