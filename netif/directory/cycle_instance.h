#pragma once

#include <memory>

#include "platform/runtime/immortal.h"

namespace velmora {

/// The one T of a boot cycle, made on first use. The MIB lock guards it.
template <typename T>
class CycleInstance {
 public:
  static T& GetInstance() {
    if (!Slot()) Slot() = std::make_unique<T>();
    return *Slot();
  }

  /// Null when there is none.
  static T* Existing() { return Slot().get(); }

  static void Destroy() { Slot().reset(); }

 private:
  static std::unique_ptr<T>& Slot() { return kwrt::Immortal<std::unique_ptr<T>>(); }
};

}  // namespace velmora
