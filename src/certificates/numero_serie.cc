#include "certificates/numero_serie.h"

#include <cctype>

#include "util/text_util.h"

namespace orvo {

std::string NormalizarNumeroSerie(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return std::string(TrimBlanks(out));
}

}  // namespace orvo
