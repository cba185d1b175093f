#pragma once

#include <poll.h>

#include <chrono>

namespace qel {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline constexpr Deadline kNever = Deadline::max();

enum class Wake { kReady, kTimedOut, kCancelled };

/// Sleeps until the socket has one of the poll `events` or an error. A deadline that has passed
/// and a readable `cancel` descriptor both come first, so a busy peer can put off neither.
Wake WaitForSocket(int socket, short events, Deadline deadline, int cancel = -1);

}  // namespace qel
