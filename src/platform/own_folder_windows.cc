#include "platform/own_folder.h"

#include <aclapi.h>

#include <stdexcept>

#include "platform/windows_api.h"

namespace orvo {
namespace {

// CurrentUserOwns tells whether the owner of the open folder is the
// process's user.
bool CurrentUserOwns(HANDLE folder) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
      ERROR_SUCCESS) {
    return false;
  }
  const windows::LocalPtr<void> own_sd(sd);
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return false;
  const windows::HandlePtr token = windows::OwnHandle(raw_token);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return false;
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  return ::EqualSid(owner, user->User.Sid) != FALSE;
}

}  // namespace

void MakeOwnFolder(const std::filesystem::path& path) {
  const std::string nome = windows::Narrow(path.wstring());
  const DWORD antes = ::GetFileAttributesW(path.c_str());
  if (antes == INVALID_FILE_ATTRIBUTES) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) throw std::runtime_error("Não foi possível criar a pasta " + nome + ": " + ec.message());
  }
  const DWORD atributos = ::GetFileAttributesW(path.c_str());
  if (atributos == INVALID_FILE_ATTRIBUTES || (atributos & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (atributos & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    throw std::runtime_error("A pasta " + nome + " não é uma pasta comum (é um link ou um arquivo)");
  }
  const windows::HandlePtr folder = windows::OwnHandle(
      ::CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder || !CurrentUserOwns(folder.get())) {
    throw std::runtime_error("A pasta " + nome + " pertence a outro usuário");
  }
}

}  // namespace orvo
