#include "platform/own_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace orvo {

void MakeOwnFolder(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) {
    std::filesystem::create_directories(path, ec);
    if (ec) throw std::runtime_error("Não foi possível criar a pasta " + path.string() + ": " + ec.message());
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    throw std::runtime_error("Não foi possível ler a pasta " + path.string() + ": " +
                             std::error_code(errno, std::generic_category()).message());
  }
  if (!S_ISDIR(st.st_mode)) {
    throw std::runtime_error("A pasta " + path.string() + " não é uma pasta comum (é um link ou um arquivo)");
  }
  if (st.st_uid != ::geteuid()) {
    throw std::runtime_error("A pasta " + path.string() + " pertence a outro usuário");
  }
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    throw std::runtime_error("Não foi possível restringir a pasta " + path.string() +
                             " ao seu usuário: " + std::error_code(errno, std::generic_category()).message());
  }
}

}  // namespace orvo
