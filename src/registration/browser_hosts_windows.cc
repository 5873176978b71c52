/*
 * Locates browser profile folders under the user's AppData and keeps each browser's manifest path
 * in the default value of a registry key. ManifestRegistryKey builds the one key path that
 * reading, writing and removing share. Writes and removals touch HKEY_CURRENT_USER, while reads
 * also cover HKEY_LOCAL_MACHINE. A failed write or removal explains itself in why; a failed read
 * just gives nothing.
 */
#include "registration/browser_hosts.h"

#include <shlobj.h>

#include "platform/system_folders.h"
#include "platform/windows_api.h"
#include "registration/browser_manifest.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

void FreeCoTask(void* p) { ::CoTaskMemFree(p); }

fs::path RoamingAppData() {
  wchar_t* raw = nullptr;
  // KF_FLAG_DONT_VERIFY yields the path even when the folder does not exist yet.
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DONT_VERIFY, nullptr, &raw);
  // Ownership is taken before hr is examined, since the string has to be freed whether or not the
  // call succeeded.
  const std::unique_ptr<wchar_t, Deleter<FreeCoTask>> path(raw);
  if (SUCCEEDED(hr) && path) return fs::path(path.get());
  return fs::path(windows::Widen(HomeFolder())) / L"AppData" / L"Roaming";
}

fs::path LocalAppData() { return fs::path(windows::Widen(UserDataBase())); }

std::string Reason(LSTATUS status) { return windows::ErrorText(static_cast<DWORD>(status)); }

}  // namespace

fs::path DefaultProfileFolder(Browser browser) {
  switch (browser) {
    case Browser::kChrome: return LocalAppData() / L"Google" / L"Chrome" / L"User Data";
    case Browser::kChromium: return LocalAppData() / L"Chromium" / L"User Data";
    case Browser::kEdge: return LocalAppData() / L"Microsoft" / L"Edge" / L"User Data";
    case Browser::kFirefox: break;
  }
  return RoamingAppData() / L"Mozilla" / L"Firefox" / L"Profiles";
}

// The registry key may name a manifest anywhere: each browser's is kept
// beside this executable, in a folder of its own.
fs::path UserManifestFolder(Browser browser) {
  // Separate folders are needed because every manifest has the same file name while the contents
  // differ by browser family.
  return fs::path(windows::Widen(ExecutableFolder())) / L"navegadores" / windows::Widen(BrowserName(browser));
}

// Installations for every user register under HKEY_LOCAL_MACHINE, not in a
// folder.
std::vector<fs::path> SystemManifestFolders(Browser, const fs::path&) { return {}; }

fs::path ProfileManifestFolder(const fs::path& profile) { return profile / L"NativeMessagingHosts"; }

std::string ManifestRegistryKey(Browser browser) {
  std::string vendor;
  switch (browser) {
    case Browser::kChrome: vendor = "Google\\Chrome"; break;
    case Browser::kChromium: vendor = "Chromium"; break;
    case Browser::kEdge: vendor = "Microsoft\\Edge"; break;
    case Browser::kFirefox: vendor = "Mozilla"; break;
  }
  return "Software\\" + vendor + "\\NativeMessagingHosts\\" + kNativeHostName;
}

namespace {

// The manifest the browser's key under `hive` names. Under HKEY_LOCAL_MACHINE
// the 64-bit view is read, where a 64-bit installer writes.
std::optional<fs::path> ReadRegistration(HKEY hive, Browser browser) {
  const std::wstring key = windows::Widen(ManifestRegistryKey(browser));
  // RRF_RT_REG_SZ makes the read fail for a default value of another type, so such a key counts as
  // unregistered.
  const DWORD flags = RRF_RT_REG_SZ | (hive == HKEY_LOCAL_MACHINE ? RRF_SUBKEY_WOW6464KEY : 0);
  DWORD bytes = 0;
  // The first call has no buffer and only asks for the size in bytes, terminator included.
  if (::RegGetValueW(hive, key.c_str(), nullptr, flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return std::nullopt;
  }
  // A size of 42 bytes gives 21 wide characters. If the value grows before the second call, that
  // call fails and the result is nothing.
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(hive, key.c_str(), nullptr, flags, nullptr, value.data(), &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Drops the terminator that the size counted; otherwise the path would end in a NUL character
  // and compare unequal to the same path without it.
  value.resize(wcsnlen(value.c_str(), value.size()));
  if (value.empty()) return std::nullopt;
  return fs::path(value);
}

}  // namespace

std::optional<fs::path> ReadManifestRegistration(Browser browser) {
  return ReadRegistration(HKEY_CURRENT_USER, browser);
}

std::optional<fs::path> ReadMachineManifestRegistration(Browser browser) {
  return ReadRegistration(HKEY_LOCAL_MACHINE, browser);
}

bool WriteManifestRegistration(Browser browser, const fs::path& manifest, std::string& why) {
  const std::wstring key = windows::Widen(ManifestRegistryKey(browser));
  HKEY raw = nullptr;
  // Opens the key if it exists and otherwise creates it with any missing parents, so registering
  // twice simply overwrites the value.
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                     nullptr, &raw, nullptr);
  if (status != ERROR_SUCCESS) {
    why = Reason(status);
    return false;
  }
  const windows::RegistryKeyPtr owned(raw);
  const std::wstring value = manifest.wstring();
  // The size is in bytes and includes the terminator: a path of 20 characters is stored as (20 +
  // 1) * 2 = 42 bytes.
  status = ::RegSetValueExW(owned.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) {
    why = Reason(status);
    return false;
  }
  return true;
}

bool RemoveManifestRegistration(Browser browser, std::string& why) {
  const std::wstring key = windows::Widen(ManifestRegistryKey(browser));
  HKEY raw = nullptr;
  // KEY_SET_VALUE is for deleting the value, KEY_QUERY_VALUE for counting what remains in the key.
  LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &raw);
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status != ERROR_SUCCESS) {
    why = Reason(status);
    return false;
  }
  DWORD subkeys = 0;
  DWORD values = 0;
  {
    // The block ends the handle's life before RegDeleteKeyW below, as Windows keeps a deleted key
    // around until its last handle is closed.
    const windows::RegistryKeyPtr owned(raw);
    status = ::RegDeleteValueW(owned.get(), nullptr);
    // A key without a default value goes on to the count, so an empty leftover key is removed too.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      why = Reason(status);
      return false;
    }
    status = ::RegQueryInfoKeyW(owned.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) {
      why = Reason(status);
      return false;
    }
  }
  // RegDeleteKeyW would take the remaining values with it, so a key still in use stays. The
  // manifest's value is already gone, hence success.
  if (subkeys != 0 || values != 0) return true;
  status = ::RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
  // A key that disappeared since it was closed counts as removed.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    why = Reason(status);
    return false;
  }
  return true;
}

}  // namespace orvo
