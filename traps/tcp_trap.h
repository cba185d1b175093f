#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <velmora/traps.h>

#include "platform/runtime/file.h"
#include "platform/runtime/job.h"
#include "platform/runtime/sync.h"

namespace velmora {

class TCPTrapManager;

/// The job that delivers one trap over TCP: the bare message, with no framing (RFC 3430, 2.1).
class TCPTrap final : public dorv::Job {
 public:
  /// `bytes` is the encoded message. `socket` is the endpoint's connection, open or not, which is
  /// this job's alone while it runs.
  TCPTrap(std::string bytes, snmp::MessagePtr message, const TrapTarget& target, std::string tag,
          kwrt::UniqueFd& socket, TCPTrapManager& manager);

  void Run() override;

  const snmp::Message& Message() const { return *message_; }
  const std::string& Tag() const { return tag_; }
  const vok::IpEndpoint& Endpoint() const { return message_->Destination(); }
  bool Sent() const { return sent_; }

 private:
  using Clock = std::chrono::steady_clock;

  /// Makes up to retries + 1 attempts.
  bool Connect();
  bool Open();
  bool Write();
  /// Waits until `fd`, which may be -1 for none, can be written to. Returns 0 then, and otherwise
  /// an errno value: ETIMEDOUT at the deadline, ECANCELED once the manager stops.
  int AwaitWritable(int fd, Clock::time_point deadline) const;

  const std::string bytes_;
  const snmp::MessagePtr message_;
  const std::string tag_;
  const uint32_t retries_;
  const vok::Ticks timeout_;  // Between two attempts, and for a receiver that does not read.
  const bool persistent_;
  kwrt::UniqueFd& socket_;
  TCPTrapManager& manager_;
  bool sent_ = false;
};

}  // namespace velmora
