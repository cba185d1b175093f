#include "platform/qel/socket_wait.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace qel {

Wake WaitForSocket(int socket, short events, Deadline deadline, int cancel) {
  for (;;) {
    const int64_t left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Wake::kTimedOut;
    pollfd watched[] = {{cancel, POLLIN, 0}, {socket, events, 0}};
    if (poll(watched, 2, static_cast<int>(std::min<int64_t>(left, INT_MAX))) > 0) {
      return watched[0].revents != 0 ? Wake::kCancelled : Wake::kReady;
    }
  }
}

}  // namespace qel
