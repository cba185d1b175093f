#pragma once

#include <velmora/master_agent.h>
#include <velmora/snmp/object_id.h>

namespace velmora {

/// The enterprise of the agent's notifications: the vendor's identifier, or 0.0 when the host has
/// not set one.
inline snmp::ObjectId VendorEnterprise() {
  snmp::ObjectId enterprise{0, 0};
  enterprise.Set(master->GetVendorId());
  return enterprise;
}

}  // namespace velmora
