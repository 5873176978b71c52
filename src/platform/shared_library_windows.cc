#include "platform/shared_library.h"

#include <filesystem>

#include "platform/windows_api.h"

namespace orvo {
namespace {

// ProgramFilesFolders: the 64-bit and 32-bit program folders, when set.
std::vector<std::filesystem::path> ProgramFilesFolders() {
  std::vector<std::filesystem::path> out;
  for (const wchar_t* name : {L"ProgramW6432", L"ProgramFiles", L"ProgramFiles(x86)"}) {
    wchar_t value[MAX_PATH + 1] = {};
    const DWORD n = ::GetEnvironmentVariableW(name, value, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) continue;
    const std::filesystem::path folder(value);
    bool seen = false;
    for (const auto& f : out) seen = seen || f == folder;
    if (!seen) out.push_back(folder);
  }
  return out;
}

}  // namespace

std::unique_ptr<SharedLibrary> SharedLibrary::FindLoaded(const std::string& path) {
  HMODULE module = nullptr;
  // Takes a reference on a module already in the process; never loads one.
  if (!::GetModuleHandleExW(0, windows::Widen(path).c_str(), &module)) return nullptr;
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(module));
}

SharedLibrary::~SharedLibrary() { ::FreeLibrary(static_cast<HMODULE>(handle_)); }

void* SharedLibrary::Symbol(const char* name) const {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

// p11-kit has no Windows build: there is no proxy module to find. NSS's
// softokn comes with Firefox, in its program folder.
std::vector<std::string> SystemLibraryCandidates(SystemLibrary library) {
  std::vector<std::string> out;
  if (library != SystemLibrary::kNssSoftokn) return out;
  for (const std::filesystem::path& folder : ProgramFilesFolders()) {
    out.push_back(windows::Narrow((folder / L"Mozilla Firefox" / L"softokn3.dll").wstring()));
  }
  return out;
}

std::string FindSystemLibrary(SystemLibrary library) {
  std::error_code ec;
  for (const std::string& candidate : SystemLibraryCandidates(library)) {
    if (std::filesystem::exists(std::filesystem::path(windows::Widen(candidate)), ec)) return candidate;
  }
  return {};
}

}  // namespace orvo
