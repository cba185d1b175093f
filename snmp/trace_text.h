// A message as the trace shows it.
#pragma once

#include <string>

#include <velmora/snmp/message.h>

namespace velmora {

/// One line for each field, and with `verbose` for each variable binding. Text from the wire is
/// escaped, so it can neither forge a line nor steer a terminal.
std::string PrintPDU(const snmp::Message& message, bool verbose);

}  // namespace velmora
