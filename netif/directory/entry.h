// Directory entries, and the identifiers of RFC 2895 that name them.
#pragma once

#include <cstdint>
#include <string_view>

#include <velmora/protocol_dir.h>

#include "platform/runtime/byte_reader.h"

namespace velmora {

inline constexpr size_t kOctetsPerLayer = 4;

constexpr size_t IndexLength(size_t layers) { return (kOctetsPerLayer + 1) * layers + 2; }
constexpr size_t LayersOfIndex(size_t length) { return (length - 2) / (kOctetsPerLayer + 1); }

/// The index of a row, which is an entry's whole `id`, and its two parts.
class ProtocolIndex {
 public:
  /// `octets` holds at least two, and stays the caller's.
  explicit ProtocolIndex(kwrt::Bytes octets) : octets_(octets) {}
  explicit ProtocolIndex(const PDIR_ENTRY_T& entry)
      : octets_(entry.id, IndexLength(static_cast<size_t>(entry.layers))) {}

  kwrt::Bytes Octets() const { return octets_; }
  size_t Layers() const { return LayersOfIndex(octets_.size()); }
  kwrt::Bytes Identifier() const { return octets_.subspan(1, kOctetsPerLayer * Layers()); }
  kwrt::Bytes Parameters() const { return octets_.last(Layers()); }

  // These need at least one layer.
  bool IsWildcard() const { return Identifier().front() == 1; }
  kwrt::Bytes Parent() const { return Identifier().first(Identifier().size() - kOctetsPerLayer); }
  uint32_t LastLayer() const { return kwrt::ByteReader(Identifier()).U32(Parent().size()); }

 private:
  kwrt::Bytes octets_;
};

inline COctetString Key(kwrt::Bytes octets) {
  return {octets.data(), static_cast<int>(octets.size())};
}

/// True when `entry` is carried, directly or not, in `lower`.
bool LiesAbove(const PDIR_ENTRY_T& entry, const PDIR_ENTRY_T& lower);

constexpr bool IsNetworkLayer(PDIR_PTYPE_T ptype) {
  return ptype == PDIR_PTYPE_NETWORK || ptype == PDIR_PTYPE_NETWORK_ALT;
}

/// Gives one of an entry's texts a copy of `text`, which may point into the old one.
void SetText(char*& field, std::string_view text);
/// Sets the description, and the short name to its last component.
void SetDescription(PDIR_ENTRY_T& entry, std::string_view description);

/// What tells the wildcard entry of one classified protocol from that of another.
struct WildcardTemplate {
  const char* description;
  uint32_t identifier[4];  ///< One number for each layer, then zeros.
  uint32_t protocol;
  PDIR_PTYPE_T ptype;
  unsigned char type = PDIR_TYPE_EXTENSIBLE;
  int address_length = 0;
};

/// An entry that owns its `id` and its texts.
class CPDirEntry : public PDIR_ENTRY_T {
 public:
  /// A protocol carried in `above`. `parameters` has an octet for each layer, or is empty for
  /// zeros. A `kind` of 0 follows from the parent's.
  CPDirEntry(PDIR_ENTRY_T& above, uint32_t number, kwrt::Bytes parameters, std::string_view name,
             PDIR_ENTRY_T* counterpart, PDIR_PTYPE_T kind = 0);
  explicit CPDirEntry(const WildcardTemplate& shape);
  /// The specific form of a base layer's wildcard entry.
  explicit CPDirEntry(PDIR_ENTRY_T* counterpart);

  ~CPDirEntry();
  CPDirEntry(const CPDirEntry&) = delete;
  CPDirEntry& operator=(const CPDirEntry&) = delete;

  /// False when the directory has an entry with this `id`.
  bool Register();

 private:
  CPDirEntry();
  void SetIndex(kwrt::Bytes identifier, kwrt::Bytes parameters);
};

}  // namespace velmora
