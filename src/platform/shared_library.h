// Shared libraries already loaded into the process, and where this system
// installs the ones the certificate layer looks for.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orvo {

// A reference to a shared library the process has already loaded (by another
// component), held while this object lives so the addresses of its symbols
// stay valid. Destroying it drops the reference; the library stays loaded as
// long as its other users hold it.
//
// Not thread-safe to destroy while another thread uses Symbol.
class SharedLibrary {
 public:
  // FindLoaded returns the library at path when the process has loaded it,
  // else null. It never loads a library.
  static std::unique_ptr<SharedLibrary> FindLoaded(const std::string& path);

  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Symbol returns the address of the exported name, or null when the
  // library does not export it.
  void* Symbol(const char* name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* const handle_;  // the system's handle, never null
};

// The libraries the certificate layer uses when no setting names one.
enum class SystemLibrary {
  kPkcs11Proxy,  // p11-kit's proxy PKCS#11 module (every token the system knows)
  kNssSoftokn,   // NSS's softokn PKCS#11 module (the browser's certificate database)
};

// SystemLibraryCandidates lists where this system's packages install the
// library, most likely first.
std::vector<std::string> SystemLibraryCandidates(SystemLibrary library);

// FindSystemLibrary returns the first candidate that exists, or empty when
// the library is not installed.
std::string FindSystemLibrary(SystemLibrary library);

}  // namespace orvo
