/*
 * Joins stat's seconds and nanoseconds into one count, widened to 64 bits before multiplying: 2 s
 * and 5 ns give 2000000005.
 */
#include "platform/file_stamp.h"

#include <sys/stat.h>

namespace orvo {

std::optional<FileStamp> ReadFileStamp(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                   static_cast<std::int64_t>(info.st_size)};
}

}  // namespace orvo
