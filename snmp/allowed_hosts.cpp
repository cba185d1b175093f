/*
 * Keeps a list of address and mask pairs without duplicates, and passes each change on to the
 * stack as a host filter. The console commands, the saved script and the destructor all work from
 * this list. Add and Remove both go through MakeFilter, so an entry that was added with an invalid
 * mask can be removed with one too.
 */
#include "snmp/allowed_hosts.h"

#include <algorithm>

#include <velmora/console.h>

namespace velmora {
namespace {

// A mask that is no address admits the one address. Keeping it as the mask that says so makes the
// list and the saved script say so too; refusing it could leave the list empty, and open to all.
snmp::Filter MakeFilter(const vok::IpAddr& address, const vok::IpAddr& mask) {
  return {address, mask.IsValid() ? mask : CSecurity::kHostMask};
}

}  // namespace

CSecurity::CSecurity(snmp::StackInterface& stack)
    : stack_(stack),
      commands_({
          {"host", "Manipulate allowed host list."},
          {"host add", "Add host to allowed list.", "host add <address> [mask]",
           [this](const Words& words) { return CommandChange(&CSecurity::Add, words); }},
          {"host remove", "Remove host from allowed list.", "host remove <address> [mask]",
           [this](const Words& words) { return CommandChange(&CSecurity::Remove, words); }},
          {"host list", "List allowed hosts.", nullptr,
           [this](const Words&) { return CommandList(); }},
      }) {}

CSecurity::~CSecurity() {
  // Filters left behind would go on applying with no list to show or remove them.
  for (const snmp::Filter& entry : entries_) stack_.RemoveHost(entry);
}

bool CSecurity::Add(const vok::IpAddr& address, const vok::IpAddr& mask) {
  if (!address.IsValid()) return false;
  const snmp::Filter entry = MakeFilter(address, mask);
  // The stack hears of an entry once, so that a single RemoveHost undoes it.
  if (std::find(entries_.begin(), entries_.end(), entry) == entries_.end()) {
    entries_.push_back(entry);
    stack_.AddHost(entry);
  }
  return true;
}

bool CSecurity::Remove(const vok::IpAddr& address, const vok::IpAddr& mask) {
  const snmp::Filter entry = MakeFilter(address, mask);
  // A pair that is not in the list never reaches the stack.
  if (std::erase(entries_, entry) == 0) return false;
  stack_.RemoveHost(entry);
  return true;
}

void CSecurity::ConfigSave(FILE* script) const {
  std::fputs("# Allowed Hosts\n", script);
  for (const auto& [address, mask] : entries_) {
    // CommandChange supplies this mask when none is given, so the short line rebuilds the same
    // entry.
    if (mask == kHostMask) {
      std::fprintf(script, "host add %s\n", address.ToChar().c_str());
    } else {
      std::fprintf(script, "host add %s %s\n", address.ToChar().c_str(), mask.ToChar().c_str());
    }
  }
}

bool CSecurity::CommandChange(Change change, const Words& words) {
  if (words.empty()) return false;
  const vok::IpAddr mask = words.size() > 1 ? vok::IpAddr(words[1]) : kHostMask;
  // A refused change prints its message here and still returns true; false is for a missing
  // address.
  if (!(this->*change)(vok::IpAddr(words[0]), mask)) KWConsolePrint("Invalid address/mask\n");
  return true;
}

bool CSecurity::CommandList() const {
  KWConsolePrint("\n\tADDRESS             MASK");
  KWConsolePrint("\n\t-------             ----\n");
  for (const auto& [address, mask] : entries_) {
    KWConsolePrint("\t%-20s%s\n", address.ToChar().c_str(), mask.ToChar().c_str());
  }
  return true;
}

}  // namespace velmora
