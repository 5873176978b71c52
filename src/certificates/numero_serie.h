// The certificate serial number as the program stores and compares it.
#pragma once

#include <string>
#include <string_view>

namespace orvo {

// NormalizarNumeroSerie removes every space, upper-cases ASCII letters and
// trims control characters from both ends, so "8a 01 02" and "8A0102" name
// the same certificate.
std::string NormalizarNumeroSerie(std::string_view value);

}  // namespace orvo
