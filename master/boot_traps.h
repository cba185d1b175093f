// The notifications that tell every target that the agent has started or is terminating.
#pragma once

namespace velmora {

class CSnmpSys;

void SendBootTrap(CSnmpSys& engine, bool warm);
/// Takes the MIB lock.
void SendTerminateTrap(CSnmpSys& engine);

}  // namespace velmora
