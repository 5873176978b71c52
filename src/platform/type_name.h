// The readable name of a C++ type at run time, for messages that name the
// class of an error.
#pragma once

#include <string>
#include <typeinfo>

namespace orvo {

// TypeName returns the qualified name of `type` as written in the source
// (e.g. "orvo::EngineException"), or the compiler's own name for it when it
// cannot be made readable.
std::string TypeName(const std::type_info& type);

}  // namespace orvo
