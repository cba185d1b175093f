#pragma once

#include <cstddef>
#include <cstdlib>

namespace velmora {

/// Resizes an array on the heap of KWMalloc; `block` may be null and `count` may not be 0. The
/// value functions have no way to report an exhausted heap, so that ends the process.
template <typename T>
T* Reallocate(T* block, size_t count) {
  void* const resized = reallocarray(block, count, sizeof(T));
  if (resized == nullptr) std::abort();
  return static_cast<T*>(resized);
}

}  // namespace velmora
