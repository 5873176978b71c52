// Root of the records exchanged with the HR back-end. Every record type names
// itself by its qualified wire name ("@xdata.type"); the client keeps the
// records it reads as XDataObject so one pool can own them all.
#pragma once

#include <string_view>

namespace orvo {

class XDataObject {
 public:
  virtual ~XDataObject() = default;
  virtual std::string_view QualifiedName() const = 0;
};

}  // namespace orvo
