/*
 * Sets owner-only access with umask and chmod, and creates files exclusively through fopen's "x"
 * mode.
 */
#include "platform/file_access.h"

#include <sys/stat.h>

namespace orvo {

void RestrictNewFilesToOwner() { ::umask(077); }

bool RestrictToOwner(const std::filesystem::path& path) { return ::chmod(path.c_str(), 0700) == 0; }

std::FILE* OpenNewFile(const std::filesystem::path& path) { return std::fopen(path.c_str(), "wbx"); }

}  // namespace orvo
