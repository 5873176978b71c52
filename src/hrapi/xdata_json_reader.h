// Reads the records of one HR back-end response, strictly: a member that
// names no field of the record fails the whole read, as do a value of the
// wrong JSON type, an unknown enumeration name, a date-time that is not local
// ISO text, and an "@xdata.type" other than the expected record's.
//
// "$id" registers a record under its number for the rest of the response;
// "$ref" stands for the record registered under that number. Every record
// read is moved into the pool given at construction, which owns it; the
// returned pointers observe records in that pool. One reader per response.
#pragma once

#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "hrapi/esocial_enums.h"
#include "hrapi/xdata_error.h"
#include "hrapi/xdata_json_writer.h"
#include "hrapi/xdata_object.h"
#include "platform/date_time.h"
#include "platform/nullable.h"

namespace orvo {

using XDataJson = nlohmann::ordered_json;
using XDataObjectPool = std::vector<std::unique_ptr<XDataObject>>;

// ParseXDataJson parses a response body; malformed JSON raises XDataException.
XDataJson ParseXDataJson(std::string_view body);

class XDataJsonReader {
 public:
  explicit XDataJsonReader(XDataObjectPool& pool) : pool_(pool) {}

  // ReadRecord reads one record; JSON null gives nullptr.
  template <XDataRecord T>
  T* ReadRecord(const XDataJson& json) {
    if (json.is_null()) return nullptr;
    if (!json.is_object()) throw XDataException(ExpectedText("an object", T::kQualifiedName));
    if (auto ref = json.find("$ref"); ref != json.end()) return Resolve<T>(*ref);
    if (auto type = json.find("@xdata.type"); type != json.end()) CheckType(*type, T::kQualifiedName);
    auto owned = std::make_unique<T>();
    T* record = owned.get();
    pool_.push_back(std::move(owned));
    if (auto id = json.find("$id"); id != json.end()) Register(*id, record);
    for (const auto& item : json.items()) {
      const std::string& key = item.key();  // named, not bound: clang 14 lambdas cannot capture bindings
      const XDataJson& value = item.value();
      if (key == "$id" || key == "@xdata.type") continue;
      bool found = false;
      T::VisitFields(*record, [&](std::string_view name, auto& field) {
        if (!found && name == key) {
          found = true;
          ReadField(value, field, name);
        }
      });
      if (!found) UnknownProperty(key, T::kQualifiedName);
    }
    return record;
  }

  // ReadList reads a JSON array of records (null reads as an empty list).
  template <XDataRecord T>
  std::vector<T*> ReadList(const XDataJson& json) {
    std::vector<T*> list;
    ReadField(json, list, "value");
    return list;
  }

 private:
  void ReadField(const XDataJson& json, std::string& field, std::string_view name);
  void ReadField(const XDataJson& json, bool& field, std::string_view name);
  void ReadField(const XDataJson& json, DateTime& field, std::string_view name);
  template <std::integral T>
  requires(!std::same_as<T, bool>) void ReadField(const XDataJson& json, T& field, std::string_view name) {
    field = static_cast<T>(ReadInteger(json, name, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  }
  template <XDataEnum E>
  void ReadField(const XDataJson& json, E& field, std::string_view name) {
    const std::string text = ReadEnumText(json, name);
    auto value = EnumFromName<E>(text);
    if (!value) BadEnumName(text, EnumTraits<E>::kTypeName);
    field = *value;
  }
  template <class T>
  void ReadField(const XDataJson& json, Nullable<T>& field, std::string_view name) {
    if (json.is_null()) return field.Clear();
    T value{};
    ReadField(json, value, name);
    field = std::move(value);
  }
  template <XDataRecord T>
  void ReadField(const XDataJson& json, std::vector<T*>& field, std::string_view name) {
    field.clear();
    if (json.is_null()) return;
    if (!json.is_array()) throw XDataException(ExpectedText("an array", name));
    for (const auto& item : json) field.push_back(ReadRecord<T>(item));
  }

  long long ReadInteger(const XDataJson& json, std::string_view name, long long min, long long max);
  std::string ReadEnumText(const XDataJson& json, std::string_view name);
  void Register(const XDataJson& id, XDataObject* record);
  XDataObject* Lookup(const XDataJson& ref);
  template <XDataRecord T>
  T* Resolve(const XDataJson& ref) {
    XDataObject* found = Lookup(ref);
    auto* record = dynamic_cast<T*>(found);
    // Lookup throws rather than return null; the analyzer reads a failed cast as a null found.
    // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage)
    if (record == nullptr) CheckType(std::string(found->QualifiedName()), T::kQualifiedName);
    return record;
  }
  static void CheckType(const XDataJson& type, std::string_view expected);
  [[noreturn]] static void UnknownProperty(std::string_view member, std::string_view type);
  [[noreturn]] static void BadEnumName(std::string_view text, std::string_view type);
  static std::string ExpectedText(std::string_view what, std::string_view where);

  XDataObjectPool& pool_;
  std::unordered_map<long long, XDataObject*> registry_;
};

}  // namespace orvo
