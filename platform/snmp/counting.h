// Which of SnmpStats' counters a message moves.
#pragma once

#include <optional>

#include <velmora/snmp/exception.h>
#include <velmora/snmp/message.h>
#include <velmora/snmp/stats.h>

namespace snmp {

/// For a PDU that was received and accepted.
void CountIncoming(const Message& message);
void CountOutgoing(const Message& message);

/// The counter of the messages that are refused for this reason, if there is one.
std::optional<SnmpStats::Counter> CounterOf(const Exception& refusal);

}  // namespace snmp
