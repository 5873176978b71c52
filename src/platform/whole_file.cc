/*
 * Reads a file whole into memory, and writes one through a scratch file in the target's folder
 * that is renamed last, reporting failure through errno.
 */
#include "platform/whole_file.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/scratch_file.h"

namespace orvo {

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Only a read error counts: an empty file sets failbit on bytes, not on in, and gives an empty
  // string.
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  int error = 0;
  try {
    ScratchFile file(path.parent_path());
    try {
      file.Write(bytes);
      file.CommitAs(path);
      return true;
    } catch (const std::exception&) {
      error = errno;  // before the scratch file is removed
    }
  } catch (const std::exception&) {
    if (error == 0) error = errno;
  }
  errno = error != 0 ? error : EIO;
  return false;
}

}  // namespace orvo
