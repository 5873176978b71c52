#include "hrapi/xdata_json_writer.h"

#include "hrapi/xdata_date_time.h"
#include "platform/json_text.h"

namespace orvo {

void XDataJsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void XDataJsonWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  first_.push_back(true);
}

void XDataJsonWriter::EndObject() {
  first_.pop_back();
  out_ += '}';
}

void XDataJsonWriter::Key(std::string_view name) {
  if (!first_.back()) out_ += ',';
  first_.back() = false;
  WriteJsonString(out_, name);
  out_ += ':';
  after_key_ = true;
}

void XDataJsonWriter::Value(std::string_view text) {
  BeforeValue();
  WriteJsonString(out_, text);
}

void XDataJsonWriter::Value(bool flag) {
  BeforeValue();
  out_ += flag ? "true" : "false";
}

void XDataJsonWriter::Value(DateTime date_time) { Value(std::string_view(FormatXDataDateTime(date_time))); }

void XDataJsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}

bool XDataJsonWriter::BeginRecord(const XDataObject* record) {
  if (auto it = ids_.find(record); it != ids_.end()) {
    BeginObject();
    Key("$ref");
    Value(it->second);
    EndObject();
    return false;
  }
  const int id = ++next_id_;
  // Registered before the caller visits its fields, so a record that contains itself becomes a
  // "$ref" instead of endless recursion.
  ids_.emplace(record, id);
  BeginObject();
  Key("$id");
  Value(id);
  Key("@xdata.type");
  Value(record->QualifiedName());
  return true;
}

}  // namespace orvo
