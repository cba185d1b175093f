// The host's own interfaces, as rows of the table.
#pragma once

#include "netif/interface_table.h"

namespace velmora {

/// Leaves one row for the pseudo interface. Opens no capture.
void AddHostInterfaces(InterfaceTable& table);

/// Reads every row's IPv4 address anew and chooses the default interface.
void RefreshIpInfo(InterfaceTable& table);

}  // namespace velmora
