/*
 * Encodes outgoing messages and hands their bytes to the outbox, after reporting each send to the
 * stack interface. Send ends in SendEncoded, which also takes bytes that a caller has encoded
 * itself; either way a failure reaches the watches and comes back as false.
 */
#include "platform/snmp/transmitter.h"

#include "platform/snmp/encoder.h"
#include "platform/snmp/stack_interface.h"

namespace snmp {

void Transmitter::Stamp(Message& message, bool reportable) const {
  message.V3().maxSize = static_cast<int32_t>(max_in_);
  message.V3().reportable = reportable;
}

bool Transmitter::Send(const Message& message) {
  SendBuffer buffer;
  try {
    // Only the last max_out_ bytes of the buffer are offered to the encoder, so max_out_ must not
    // exceed the buffer's size.
    return SendEncoded(message, EncodeMessage(message, std::span(buffer).last(max_out_)), false);
  } catch (const Exception& failure) {
    StackInterface::Instance().GetWatches().OnExcept(message, failure);
    return false;
  }
}

bool Transmitter::SendEncoded(const Message& message, kwrt::Bytes encoded, bool more_follow) {
  // Reported first, so that neither the trace nor the counters fall behind the peer's next message.
  StackInterface& stack = StackInterface::Instance();
  stack.ReportSend(message);
  if (outbox_.Post({encoded, message.Source(), message.Destination()}, more_follow)) return true;
  stack.GetWatches().OnExcept(message, Exception(Exception::kSocketError));
  return false;
}

}  // namespace snmp
