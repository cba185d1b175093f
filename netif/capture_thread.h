#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "platform/net/capture.h"
#include "platform/runtime/sync.h"

namespace velmora {

/// Captures on one interface until it is destroyed, or until the capture fails, which it logs.
class CaptureThread {
 public:
  /// Null when the system has no thread or descriptor to give.
  static std::unique_ptr<CaptureThread> Start(unsigned if_index, const net::CaptureSource& source,
                                              const net::Capture::Receiver& receiver);

  CaptureThread(unsigned if_index, const net::CaptureSource& source,
                const net::Capture::Receiver& receiver);
  /// Waits for the receiver to return.
  ~CaptureThread();

  /// True once the receiver has been called for the last time.
  bool Ended() const { return ended_; }

 private:
  vok::PollEvent stop_;
  std::atomic<bool> ended_ = false;
  std::thread thread_;
};

}  // namespace velmora
