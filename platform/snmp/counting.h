// Which of SnmpStats' counters a message moves.
#pragma once

#include <optional>

#include <velmora/snmp/exception.h>
#include <velmora/snmp/message.h>
#include <velmora/snmp/stats.h>

namespace snmp {

/// For a PDU that was received and decoded: the counters of its error status.
void CountDelivered(const Message& message);
/// For a PDU of this type that was accepted and processed (RFC 3418): the counter of its type.
void CountProcessed(PduType type);
/// Both, for a PDU that was accepted as it arrived.
void CountIncoming(const Message& message);
void CountOutgoing(const Message& message);

/// The counter of the messages that are refused for this reason, if there is one.
std::optional<SnmpStats::Counter> CounterOf(const Exception& refusal);

}  // namespace snmp
