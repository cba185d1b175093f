#pragma once

#include <memory>

namespace kwrt {

template <auto Free>
struct Releaser {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};

/// Owns an object of a C library that `Free` releases.
template <typename T, auto Free>
using Owned = std::unique_ptr<T, Releaser<Free>>;

}  // namespace kwrt
