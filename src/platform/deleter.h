// Deleter adapter so every C library handle is owned by a std::unique_ptr.
#pragma once

namespace orvo {

// Calls Fn on a non-null pointer; use as
//   using XmlDocPtr = std::unique_ptr<xmlDoc, Deleter<xmlFreeDoc>>;
template <auto Fn>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    if (p != nullptr) Fn(p);
  }
};

}  // namespace orvo
