/*
 * Wraps the dynamic loader's handle to a library already in the process, and finds installed
 * libraries by trying fixed paths in order.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <filesystem>

namespace orvo {

std::unique_ptr<SharedLibrary> SharedLibrary::FindLoaded(const std::string& path) {
  // RTLD_NOLOAD makes dlopen return null for a library not yet loaded; on success it adds a
  // reference, which the destructor's dlclose gives back.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

std::vector<std::string> SystemLibraryCandidates(SystemLibrary library) {
  switch (library) {
    case SystemLibrary::kPkcs11Proxy:
      // Order matters: FindSystemLibrary stops at the first path that exists.
      return {"/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so", "/usr/lib/aarch64-linux-gnu/p11-kit-proxy.so",
              "/usr/lib64/p11-kit-proxy.so", "/usr/lib/p11-kit-proxy.so"};
    case SystemLibrary::kNssSoftokn:
      return {"/usr/lib/x86_64-linux-gnu/libsoftokn3.so",
              "/usr/lib/x86_64-linux-gnu/nss/libsoftokn3.so",
              "/usr/lib/aarch64-linux-gnu/libsoftokn3.so",
              "/usr/lib/aarch64-linux-gnu/nss/libsoftokn3.so",
              "/usr/lib64/libsoftokn3.so",
              "/usr/lib/libsoftokn3.so"};
  }
  return {};
}

std::string FindSystemLibrary(SystemLibrary library) {
  std::error_code ec;
  for (const std::string& candidate : SystemLibraryCandidates(library)) {
    // With ec given, a path that cannot be checked is skipped instead of throwing.
    if (std::filesystem::exists(candidate, ec)) return candidate;
  }
  return {};
}

}  // namespace orvo
