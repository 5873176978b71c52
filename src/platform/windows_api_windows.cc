/*
 * Carries text, error codes and ownership between the program's UTF-8 code and the Windows API.
 * Widen and Narrow call the system twice, once to measure and once to fill, and return empty text
 * when it cannot convert. SetErrnoFromLastError reads the thread's last error, so it must run
 * before another system call replaces it. Memory and handles from the system go straight into
 * owners, so early returns release them.
 */
#include "platform/windows_api.h"

#include <sddl.h>

#include <cerrno>
#include <vector>

namespace orvo::windows {

std::wstring Widen(std::string_view utf8) {
  // The API treats a length of 0 as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

void SetErrnoFromLastError() {
  switch (::GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: errno = EACCES; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    default: errno = EIO; break;
  }
}

std::string ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores a new buffer's address through this
  // argument, hence the cast. IGNORE_INSERTS leaves marks such as %1 alone, as no arguments are
  // passed.
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const LocalPtr<wchar_t> owned(text);
  if (n == 0 || text == nullptr) return "error " + std::to_string(code);
  std::wstring_view view(text, n);
  while (!view.empty() && (view.back() == L'\n' || view.back() == L'\r' || view.back() == L' ')) {
    view.remove_suffix(1);
  }
  return Narrow(view);
}

LocalPtr<void> OwnerOnlyDescriptor() {
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return nullptr;
  const HandlePtr token(raw_token);
  // The first query has no buffer and is expected to fail; it only reports the size needed, and 0
  // means it could not.
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return nullptr;
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return nullptr;
  wchar_t* raw_sid = nullptr;
  // Sid points into buffer, so buffer must live until the text form exists.
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &raw_sid)) return nullptr;
  const LocalPtr<wchar_t> sid(raw_sid);
  // Protected (no inherited entries), full access for the user, inherited
  // by files and folders created inside.
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid.get()) + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return nullptr;
  }
  // The conversion allocates with LocalAlloc, which matches this owner.
  return LocalPtr<void>(descriptor);
}

}  // namespace orvo::windows
