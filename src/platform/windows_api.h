// Windows only: the seam between the program's UTF-8 text and the wide
// (UTF-16) Windows API, owners for the system's handles, and the system's
// own text for an error code. Used by the Windows-only units (*_windows.cc).
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/deleter.h"

namespace orvo::windows {

// Widen converts UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring Widen(std::string_view utf8);

// Narrow converts UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view utf16);

// SetErrnoFromLastError sets errno to the nearest C error of the system's
// last error, for callers that report errno (EIO when there is none).
void SetErrnoFromLastError();

// ErrorText returns the system's message for a GetLastError code, in UTF-8,
// without the trailing line break ("error 5" when the system has none).
std::string ErrorText(DWORD code);

inline void CloseKernelHandle(HANDLE h) { ::CloseHandle(h); }
inline void FreeLocal(void* p) { ::LocalFree(p); }
inline void CloseRegistryKey(HKEY key) { ::RegCloseKey(key); }

// Owns a kernel handle; INVALID_HANDLE_VALUE is turned into null by
// OwnHandle so that one test of the pointer covers both failure values.
using HandlePtr = std::unique_ptr<void, Deleter<CloseKernelHandle>>;
inline HandlePtr OwnHandle(HANDLE h) { return HandlePtr(h == INVALID_HANDLE_VALUE ? nullptr : h); }

// Owns memory the system allocated with LocalAlloc.
template <class T>
using LocalPtr = std::unique_ptr<T, Deleter<FreeLocal>>;

using RegistryKeyPtr = std::unique_ptr<std::remove_pointer_t<HKEY>, Deleter<CloseRegistryKey>>;

// OwnerOnlyDescriptor returns a security descriptor whose protected access
// list gives the current user, and nobody else, full access to a file or
// folder and (for a folder) to what is created inside it; null when the
// system cannot tell the current user.
LocalPtr<void> OwnerOnlyDescriptor();

}  // namespace orvo::windows

#endif  // _WIN32
