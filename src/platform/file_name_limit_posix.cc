/*
 * Asks pathconf for the longest name; an error or "no limit" (-1) gives 255 instead.
 */
#include "platform/file_name_limit.h"

#include <unistd.h>

namespace orvo {

std::size_t MaxFileNameBytes(const std::filesystem::path& folder) {
  constexpr std::size_t kCommon = 255;
  const long n = pathconf(folder.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<std::size_t>(n) : kCommon;
}

}  // namespace orvo
