/*
 * Asks the shell and the Windows API for the folders and returns their wide paths as UTF-8. Cache,
 * configuration, state and data share the one base LocalAppData, so what callers store there must
 * differ by name. The fallbacks run one way, from LocalAppData to TempFolder to
 * WindowsDriveFolder, which ends in a fixed "C:\"; a call back up that chain could recurse without
 * end.
 */
#include "platform/system_folders.h"

#include <shlobj.h>

#include <filesystem>

#include "platform/environment.h"
#include "platform/windows_api.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

void FreeCoTask(void* p) { ::CoTaskMemFree(p); }

// KnownFolder returns the shell's folder, or empty when it has none.
std::string KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* raw = nullptr;
  // KF_FLAG_DONT_VERIFY returns the path without checking that it exists, which is why
  // UserDocumentsFolder tests it.
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &raw);
  // Owned before hr is looked at, because the buffer has to be freed whether or not the call
  // succeeded.
  const std::unique_ptr<wchar_t, Deleter<FreeCoTask>> path(raw);
  return SUCCEEDED(hr) && path ? windows::Narrow(path.get()) : std::string();
}

// The per-user, per-machine application data folder (%LOCALAPPDATA%), which
// holds this program's log, state, cache and Docs folders.
std::string LocalAppData() {
  std::string folder = KnownFolder(FOLDERID_LocalAppData);
  if (folder.empty()) folder = EnvironmentValue("LOCALAPPDATA").value_or("");
  return folder.empty() ? TempFolder() : folder;
}

// The limit of 3 keeps a drive root whole: "C:\Temp\" becomes "C:\Temp", but "C:\" stays, as "C:"
// alone means the current folder on that drive.
std::string WithoutTrailingSeparator(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return windows::Narrow(path);
}

}  // namespace

std::string ExecutableFolder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || buffer.size() >= 32768) return windows::Narrow(fs::current_path().wstring());
    // A result equal to the buffer size means a truncated path, so the buffer doubles, from 260 to
    // 520 and on.
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  return windows::Narrow(fs::path(buffer).parent_path().wstring());
}

std::string HomeFolder() {
  if (std::string profile = KnownFolder(FOLDERID_Profile); !profile.empty()) return profile;
  if (auto profile = EnvironmentValue("USERPROFILE")) return *profile;
  return windows::Narrow(fs::current_path().wstring());
}

std::string UserDocumentsFolder() {
  const std::string documents = KnownFolder(FOLDERID_Documents);
  std::error_code ec;
  if (!documents.empty() && fs::is_directory(fs::path(windows::Widen(documents)), ec)) return documents;
  return HomeFolder();
}

std::string UserCacheBase() { return LocalAppData(); }

std::string UserConfigBase() { return LocalAppData(); }

std::string UserStateBase() { return LocalAppData(); }

std::string UserDataBase() { return LocalAppData(); }

std::string WindowsDriveFolder() {
  wchar_t windows_folder[MAX_PATH + 1] = {};
  const UINT n = ::GetWindowsDirectoryW(windows_folder, MAX_PATH + 1);
  if (n >= 2 && n <= MAX_PATH && windows_folder[1] == L':')
    return windows::Narrow(std::wstring(windows_folder, 2) + L"\\");
  return "C:\\";
}

std::string TempFolder() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
  // When the buffer is too short the call returns the size it needs, which must not be used as a
  // length below.
  if (n == 0 || n > MAX_PATH + 1) return WindowsDriveFolder();
  return WithoutTrailingSeparator(std::wstring(buffer, n));
}

bool ProgramFolderKeepsData() { return false; }

}  // namespace orvo
