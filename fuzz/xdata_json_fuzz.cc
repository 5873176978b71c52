// Fuzz target: an HR back-end response body read as the batch services read
// it (one batch record, or a {"value": [...]} list of batches), and the
// date-time text of its fields.
//
// Reading either gives records or raises XDataException. Records read are
// written back as a request body and read again: the second writing must be
// the first, so the reader and the writer agree on every value they pass,
// date-times included. A short input is also read as a date-time text, which
// must come back from its written form as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "hrapi/esocial_dto.h"
#include "hrapi/xdata_date_time.h"
#include "hrapi/xdata_json_reader.h"
#include "hrapi/xdata_json_writer.h"

namespace {

using orvo::EsocialLoteXmlDTO;
using orvo::XDataJson;
using orvo::XDataJsonReader;
using orvo::XDataObjectPool;

// ReadBack reads a body this program wrote; it must read.
EsocialLoteXmlDTO* ReadBack(XDataObjectPool& pool, const std::string& body) {
  try {
    XDataJsonReader reader(pool);
    EsocialLoteXmlDTO* lote = reader.ReadRecord<EsocialLoteXmlDTO>(orvo::ParseXDataJson(body));
    orvo::fuzz::Check(lote != nullptr, "a written batch read back as null");
    return lote;
  } catch (const orvo::XDataException& e) {
    std::fprintf(stderr, "body: %s\nerror: %s\n", body.c_str(), e.what());
    orvo::fuzz::Check(false, "a written batch does not read back");
  }
  return nullptr;
}

void CheckRoundTrip(const EsocialLoteXmlDTO& lote) {
  const std::string first = orvo::WriteXDataBody(lote);
  XDataObjectPool pool;
  const std::string second = orvo::WriteXDataBody(*ReadBack(pool, first));
  if (first != second) std::fprintf(stderr, "first:  %s\nsecond: %s\n", first.c_str(), second.c_str());
  orvo::fuzz::Check(first == second, "a batch written, read and written again changed");
}

void CheckDateTime(std::string_view text) {
  const std::optional<orvo::DateTime> value = orvo::ParseXDataDateTime(text);
  if (!value) return;
  const std::string written = orvo::FormatXDataDateTime(*value);
  const std::optional<orvo::DateTime> again = orvo::ParseXDataDateTime(written);
  if (!again || *again != *value) {
    std::fprintf(stderr, "text: %.*s\nwritten: %s\n", static_cast<int>(text.size()), text.data(), written.c_str());
  }
  orvo::fuzz::Check(again.has_value(), "a written date-time does not read back");
  orvo::fuzz::Check(*again == *value, "a written date-time reads back as another value");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvo::fuzz::QuietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (size <= 40) CheckDateTime(body);

  XDataObjectPool pool;
  std::vector<EsocialLoteXmlDTO*> lotes;
  try {
    const XDataJson json = orvo::ParseXDataJson(body);
    XDataJsonReader reader(pool);
    if (json.is_object() && json.contains("value")) {
      lotes = reader.ReadList<EsocialLoteXmlDTO>(json.at("value"));
    } else {
      lotes.push_back(reader.ReadRecord<EsocialLoteXmlDTO>(json));
    }
  } catch (const orvo::XDataException&) {
    return 0;
  }
  for (const EsocialLoteXmlDTO* lote : lotes) {
    if (lote != nullptr) CheckRoundTrip(*lote);
  }
  return 0;
}
