// The batch of lote_dois_eventos.json built in memory (two events with one
// occurrence each, one batch occurrence), and helpers to compare JSON text
// byte for byte with a readable golden file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hrapi/esocial_dto.h"

namespace orvo::testing {

struct SampleLote {
  std::vector<std::unique_ptr<XDataObject>> owned;
  EsocialLoteXmlDTO* lote = nullptr;
};

SampleLote MakeSampleLote();

// Minify drops the whitespace outside JSON strings, keeping every other byte.
std::string Minify(std::string_view json);

// Golden returns the minified content of a file in tests/hrapi.
std::string Golden(const std::string& name);

}  // namespace orvo::testing
