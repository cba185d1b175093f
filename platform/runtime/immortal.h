#pragma once

namespace kwrt {

/// The process's one T, made on first use and never destroyed: the agent's threads may still be
/// running when a host calls exit(). A T that other files may ask for as well needs an `Owner`, any
/// type of the caller's own, to keep theirs apart.
template <typename T, typename Owner = void>
T& Immortal() {
  static T* const object = new T();
  return *object;
}

}  // namespace kwrt
