/*
 * Finds the RPC program behind a port. Insert refuses a pair that is already there, and only
 * learned mappings enter the queue, so those from AddMapping are never pushed out by traffic.
 * Insert and Erase keep a port's bit equal to whether the multimap holds it.
 */
#include "netif/directory/port_mapper.h"

#include "netif/directory/entry.h"

namespace velmora {

void CPortMapper::AddMapping(uint16_t port, PDIR_ENTRY_T& program) { Insert(port, program); }

void CPortMapper::LearnMapping(uint16_t port, PDIR_ENTRY_T& program) {
  const auto mapping = Insert(port, program);
  if (mapping == mappings_.end()) return;
  learned_.push_back(mapping);
  if (learned_.size() <= kMaxLearned) return;
  Erase(learned_.front());
  learned_.pop_front();
}

void CPortMapper::RemoveMapping(const PDIR_ENTRY_T& program) {
  // First, because the test reads through iterators that the loop below invalidates.
  std::erase_if(learned_, [&](Mappings::iterator mapping) { return mapping->second == &program; });
  for (auto next = mappings_.begin(); next != mappings_.end();) {
    if (const auto mapping = next++; mapping->second == &program) Erase(mapping);
  }
}

PDIR_ENTRY_T* CPortMapper::Find(uint16_t port, const PDIR_ENTRY_T& transport) const {
  for (auto [mapping, end] = mappings_.equal_range(port); mapping != end; ++mapping) {
    if (LiesAbove(*mapping->second, transport)) return mapping->second;
  }
  return nullptr;
}

CPortMapper::Mappings::iterator CPortMapper::Insert(uint16_t port, PDIR_ENTRY_T& program) {
  for (auto [mapping, end] = mappings_.equal_range(port); mapping != end; ++mapping) {
    if (mapping->second == &program) return mappings_.end();
  }
  program.portMapped = 1;
  mapped_ports_[port] = true;
  return mappings_.emplace(port, &program);
}

void CPortMapper::Erase(Mappings::iterator mapping) {
  const uint16_t port = mapping->first;
  mappings_.erase(mapping);
  // Another program may share the port, for instance under the other transport, and the bit must
  // then stay set.
  mapped_ports_[port] = mappings_.contains(port);
}

}  // namespace velmora
