#include "host/error_file.h"

#include <filesystem>
#include <stdexcept>

#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/folders.h"
#include "platform/whole_file.h"

namespace orvo {

std::string SafeFileNamePart(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool bad = c < 0x20 || c == 0x7F || ch == '/' || ch == '\\' || ch == ':' || ch == '*' || ch == '?' ||
                     ch == '"' || ch == '\'' || ch == '<' || ch == '>' || ch == '|';
    out += bad ? '_' : ch;
  }
  return out;
}

std::string ErrorFileName(std::string_view command_type, double now) {
  return "OrvoAgenteError_" + SafeFileNamePart(command_type) + "_" + FormatDateTime("yyyy-mm-dd_hhnnss.zzz", now) +
         ".txt";
}

std::string WriteErrorFile(std::string_view command_type, std::string_view message) {
  const std::filesystem::path path = std::filesystem::path(DocumentsFolder()) / ErrorFileName(command_type, Now());
  if (!WriteWholeFile(path, Utf8ToCp1252(message) + "\r\n")) {
    throw std::runtime_error("Não foi possível gravar o arquivo de erro " + path.string());
  }
  return path.string();
}

}  // namespace orvo
