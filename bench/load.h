// The load generator.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::bench {

struct Load {
  uint16_t port;                      ///< On 127.0.0.1.
  std::vector<std::string> requests;  ///< Sent in turn, over and over.
  unsigned in_flight;
};

struct LoadResult {
  double Rate() const { return static_cast<double>(answered) / time.count(); }

  uint64_t answered = 0;
  uint64_t dropped = 0;
  std::chrono::duration<double> time{};
  std::string last_answer;
};

/// Sends a new request for every answer until either limit is reached, and waits for the rest. It
/// sends and receives in batches, so as to be cheaper than the server that it measures.
LoadResult RunLoad(const Load& load, std::chrono::seconds time_limit,
                   uint64_t request_limit = UINT64_MAX);

}  // namespace velmora::bench
