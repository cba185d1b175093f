#pragma once

#include <chrono>
#include <thread>

namespace velmora::testing {

/// Long enough for a sanitizer build on a busy machine; only a failing test waits that long.
inline constexpr std::chrono::seconds kPatience{30};

/// Polls until `condition` holds. False when it never did.
template <typename Condition>
[[nodiscard]] bool WaitFor(Condition condition, std::chrono::milliseconds limit = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace velmora::testing
