// The ports that RPC programs are known to listen on.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <map>

#include <velmora/protocol_dir.h>

namespace velmora {

class CPortMapper {
 public:
  /// Traffic can teach any number of mappings, so beyond this many the oldest is forgotten.
  static constexpr size_t kMaxLearned = 4096;

  /// A mapping that stays as long as the program's leaf.
  void AddMapping(uint16_t port, PDIR_ENTRY_T& program);
  /// A mapping seen on the wire.
  void LearnMapping(uint16_t port, PDIR_ENTRY_T& program);
  void RemoveMapping(const PDIR_ENTRY_T& program);

  /// The program that was first mapped to `port` under this TCP or UDP entry, or null.
  PDIR_ENTRY_T* MappingExists(uint16_t port, const PDIR_ENTRY_T& transport) const {
    return mapped_ports_[port] ? Find(port, transport) : nullptr;
  }

 private:
  using Mappings = std::multimap<uint16_t, PDIR_ENTRY_T*>;

  PDIR_ENTRY_T* Find(uint16_t port, const PDIR_ENTRY_T& transport) const;
  /// The end when the mapping was there.
  Mappings::iterator Insert(uint16_t port, PDIR_ENTRY_T& program);
  void Erase(Mappings::iterator mapping);

  Mappings mappings_;
  std::deque<Mappings::iterator> learned_;    // The oldest first.
  std::bitset<UINT16_MAX + 1> mapped_ports_;  // Spares most frames the search.
};

}  // namespace velmora
