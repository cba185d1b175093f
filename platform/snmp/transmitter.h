#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <velmora/snmp/message.h>

#include "platform/runtime/byte_reader.h"
#include "platform/snmp/outbox.h"

namespace snmp {

/// Lives on the sending thread's stack, where only the end that is written to costs anything.
using SendBuffer = std::array<uint8_t, Message::kMaxDatagramSize>;

/// The way out of a dispatcher, for any thread. The watches hear of each message and each failure.
class Transmitter {
 public:
  Transmitter(Outbox& outbox, unsigned max_in, unsigned max_out)
      : outbox_(outbox), max_in_(max_in), max_out_(max_out) {}

  size_t MaxSize() const { return max_out_; }
  /// Puts into an SNMPv3 header what we can receive, and whether we want Reports.
  void Stamp(Message& message, bool reportable) const;

  bool Send(const Message& message);
  bool SendEncoded(const Message& message, kwrt::Bytes encoded, bool more_follow);

 private:
  Outbox& outbox_;
  const unsigned max_in_;
  const unsigned max_out_;
};

}  // namespace snmp
