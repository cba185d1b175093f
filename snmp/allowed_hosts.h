// The hosts that may talk to the agent, and the `host` commands.
#pragma once

#include <cstdio>
#include <vector>

#include <velmora/address.h>

#include "console/command_table.h"
#include "platform/snmp/stack_interface.h"

namespace velmora {

/// Keeps the stack's host filters equal to its own list, and the `host` commands registered, for as
/// long as it lives. Everything here needs the MIB lock.
class CSecurity {
 public:
  static constexpr vok::IpAddr kHostMask{0xFFFFFFFF};

  explicit CSecurity(snmp::StackInterface& stack);
  ~CSecurity();
  CSecurity(const CSecurity&) = delete;
  CSecurity& operator=(const CSecurity&) = delete;

  /// False for an address that is not valid. A mask that is not valid stands for kHostMask, and an
  /// entry that is there already stays single.
  bool Add(const vok::IpAddr& address, const vok::IpAddr& mask);
  /// False when no entry has both this address and this mask.
  bool Remove(const vok::IpAddr& address, const vok::IpAddr& mask);

  /// Writes the lines that rebuild the list.
  void ConfigSave(FILE* script) const;

 private:
  using Change = bool (CSecurity::*)(const vok::IpAddr& address, const vok::IpAddr& mask);

  bool CommandChange(Change change, const Words& words);
  bool CommandList() const;

  snmp::StackInterface& stack_;
  std::vector<snmp::Filter> entries_;
  CommandTable commands_;
};

}  // namespace velmora
