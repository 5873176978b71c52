/*
 * Demangles a type's run-time name with the C++ ABI helper, frees the malloc'ed result, and falls
 * back to the raw name on failure.
 */
#include "platform/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace orvo {

std::string TypeName(const std::type_info& type) {
  const char* mangled = type.name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return (status == 0 && demangled) ? std::string(demangled.get()) : std::string(mangled);
}

}  // namespace orvo
