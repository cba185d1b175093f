/*
 * Resets the stack's process-wide limit, clock and counters, with Init as a plain call to Reset;
 * Shutdown drops the hosts.
 */
#include "platform/snmp/library.h"

#include <velmora/snmp/message.h>
#include <velmora/snmp/stats.h>

#include "platform/snmp/stack_interface.h"

namespace snmp {

void Init() { Reset(); }

void Reset() {
  Message::SetMaxMessageSize(Message::kDefaultMessageSize);
  RestartClock();
  SnmpStats::Instance().Reset();
}

void Shutdown() { StackInterface::Instance().RemoveAllHosts(); }

}  // namespace snmp
