/*
 * Registers the console commands by building two command tables inside one optional, and
 * deregisters them by emptying it, both under the MIB lock.
 */
#include "snmp/commands.h"

#include <optional>

#include <velmora/master_agent.h>

#include "platform/runtime/immortal.h"
#include "snmp/interface_commands.h"
#include "snmp/request_commands.h"

namespace velmora {
namespace {

struct Registered {
  CommandTable requests{RequestCommands()};
  CommandTable interfaces{InterfaceCommands()};
};

std::optional<Registered>& Registration() { return kwrt::Immortal<std::optional<Registered>>(); }

}  // namespace

void SnmpCommandsRegister() {
  MibLock lock;
  // Tables from an earlier call are destroyed before the new ones are built.
  Registration().emplace();
}

void SnmpCommandsDeregister() {
  MibLock lock;
  Registration().reset();
}

}  // namespace velmora
