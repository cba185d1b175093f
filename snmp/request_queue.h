#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/snmp/dispatcher.h"

namespace velmora {

/// The requests that wait for the request thread, oldest first. Any thread may use it.
///
/// It is bounded in count and in memory. A full queue gives up its oldest requests: their managers
/// are the closest to a time-out, and the first request after a flood is sure of a place.
class RequestQueue {
 public:
  static constexpr size_t kMaxRequests = 512;
  static constexpr size_t kMaxBytes = size_t{4} << 20;

  struct Request {
    snmp::Dispatcher* dispatcher;
    snmp::MessagePtr message;
    size_t bytes;
    bool more_follow = false;  ///< Whether others were waiting when it was taken.
  };

  void Push(snmp::Dispatcher& dispatcher, snmp::MessagePtr message);
  /// Waits for a request. Nothing once the queue is closed, whatever it still holds.
  std::optional<Request> Pop();
  void Close();

 private:
  Request TakeOldest();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Request> requests_;
  size_t bytes_ = 0;
  bool closed_ = false;
};

}  // namespace velmora
