#pragma once

namespace kwrt {

/// The process's one T, made on first use and never destroyed: the agent's threads may still be
/// running when a host calls exit().
template <typename T>
T& Immortal() {
  static T* const object = new T();
  return *object;
}

}  // namespace kwrt
