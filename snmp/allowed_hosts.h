// The hosts that may talk to the agent, and the `host` commands.
#pragma once

#include <cstdio>
#include <vector>

#include <velmora/address.h>

#include "console/command_table.h"

namespace snmp {
class StackInterface;
}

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

  /// False for an address or mask that is not valid. An entry that is there already stays single.
  bool Add(const vok::IpAddr& address, const vok::IpAddr& mask = kHostMask);
  /// False when no entry has both this address and this mask.
  bool Remove(const vok::IpAddr& address, const vok::IpAddr& mask = kHostMask);

  /// Writes the lines that rebuild the list.
  void ConfigSave(FILE* script) const;

 private:
  struct Entry {
    vok::IpAddr address;
    vok::IpAddr mask;

    bool operator==(const Entry&) const = default;
  };

  bool CommandAdd(const Words& words);
  bool CommandRemove(const Words& words);
  bool CommandList() const;

  snmp::StackInterface& stack_;
  std::vector<Entry> entries_;
  CommandTable commands_;
};

}  // namespace velmora
