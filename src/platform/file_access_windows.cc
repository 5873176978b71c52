/*
 * Applies an owner-only access list to existing paths and creates new files as C streams, handing
 * ownership from the Windows handle to the descriptor and then to the stream.
 */
#include "platform/file_access.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include "platform/windows_api.h"

namespace orvo {

void RestrictNewFilesToOwner() {}

bool RestrictToOwner(const std::filesystem::path& path) {
  // The access list read below points into this descriptor, which must stay alive until the list
  // has been applied.
  const windows::LocalPtr<void> descriptor = windows::OwnerOnlyDescriptor();
  if (!descriptor) return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted) || !present) return false;
  std::wstring name = path.wstring();
  // The PROTECTED flag stops entries inherited from the parent folder from applying.
  return ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 dacl, nullptr) == ERROR_SUCCESS;
}

std::FILE* OpenNewFile(const std::filesystem::path& path) {
  // CREATE_NEW fails on any existing name, a link's included.
  windows::HandlePtr file = windows::OwnHandle(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    windows::SetErrnoFromLastError();
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_WRONLY | _O_BINARY);
  // The handle still belongs to file here, so returning closes it.
  if (fd < 0) return nullptr;
  file.release();  // the descriptor owns the handle now
  std::FILE* stream = _fdopen(fd, "wb");
  // Closing the descriptor also closes the handle it took over.
  if (stream == nullptr) _close(fd);
  return stream;
}

}  // namespace orvo
