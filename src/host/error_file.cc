/*
 * Records a command failure as a small text file whose name carries the command type and the time.
 * The writer first works out how many bytes the folder leaves for a name, then has the name built
 * within that room, and last converts and writes the message. Cleaning comes before cutting, so
 * the length measured is that of the text really used.
 */
#include "host/error_file.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/file_system_limits.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/whole_file.h"

namespace orvo {

std::string SafeFileNamePart(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up pass, which keeps UTF-8 characters whole. Each bad byte becomes one "_",
    // so the length stays the same: "a/b:c" gives "a_b_c".
    const bool bad = c < 0x20 || c == 0x7F || ch == '/' || ch == '\\' || ch == ':' || ch == '*' || ch == '?' ||
                     ch == '"' || ch == '\'' || ch == '<' || ch == '>' || ch == '|';
    out += bad ? '_' : ch;
  }
  return out;
}

std::string ErrorFileName(std::string_view command_type, double now, std::size_t max_bytes) {
  const std::string prefix = "OrvoAgenteError_";
  const std::string suffix = "_" + FormatDateTime("yyyy-mm-dd_hhnnss.zzz", now) + ".txt";
  std::string part = SafeFileNamePart(command_type);
  // The comparison comes first because the unsigned subtraction would wrap to a huge room.
  const std::size_t room = max_bytes > prefix.size() + suffix.size() ? max_bytes - prefix.size() - suffix.size() : 0;
  if (part.size() > room) {
    // part[end] is the first byte dropped. With room 4 and "abcé" (5 bytes), part[4] is the second
    // byte of "é", so end steps back to 3 and "abc" remains.
    std::size_t end = room;
    // Back to the start of a UTF-8 character.
    while (end > 0 && (static_cast<unsigned char>(part[end]) & 0xC0) == 0x80) --end;
    part.resize(end);
  }
  return prefix + part + suffix;
}

std::string WriteErrorFile(std::string_view command_type, std::string_view message) {
  const std::filesystem::path folder = PathFromUtf8(DocumentsFolder());
  // The name must fit the file system and, with its folder, the longest path
  // (MAX_PATH on Windows, where a user's Documents folder can be deep).
  const std::size_t folder_bytes = Utf8FromPath(folder).size() + 1;
  const std::size_t path_max = MaxPathBytes(folder);
  // folder_bytes already counts the separator. A path limit of 259 with folder_bytes 60 leaves
  // 199, which applies if the file system allows longer names.
  const std::size_t name_max =
      std::min(MaxFileNameBytes(folder), path_max > folder_bytes ? path_max - folder_bytes : 0);
  const std::filesystem::path path = folder / PathFromUtf8(ErrorFileName(command_type, Now(), name_max));
  // Cleared so an earlier call's error is not reported as this one's; a failure that sets no errno
  // is reported as EIO.
  errno = 0;
  if (!WriteWholeFile(path, Utf8ToCp1252(message) + "\r\n")) {
    throw std::runtime_error("Não foi possível gravar o arquivo de erro " + path.string() + ": " +
                             std::error_code(errno != 0 ? errno : EIO, std::generic_category()).message());
  }
  return path.string();
}

}  // namespace orvo
