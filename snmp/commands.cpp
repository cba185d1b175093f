#include "snmp/commands.h"

#include <optional>

#include <velmora/master_agent.h>

#include "snmp/interface_commands.h"
#include "snmp/request_commands.h"

namespace velmora {
namespace {

struct Registered {
  CommandTable requests{RequestCommands()};
  CommandTable interfaces{InterfaceCommands()};
};

std::optional<Registered> registered;

}  // namespace

void SnmpCommandsRegister() {
  MibLock lock;
  registered.emplace();
}

void SnmpCommandsDeregister() {
  MibLock lock;
  registered.reset();
}

}  // namespace velmora
