// A frame is classified by a tree of classifiers, one for each encapsulation of each protocol.
// Each adds its layer to the packet's path and hands the payload to a child or looks it up among
// its leaves.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <velmora/netif.h>

#include "netif/directory/entry.h"
#include "netif/directory/leaf_manager.h"
#include "netif/directory/wildcard_manager.h"
#include "platform/runtime/byte_reader.h"

namespace velmora {

/// What the classifiers of one tree share. It outlives them.
struct ClassifierContext {
  CWildCardManager wildcards;
  CLeafManager leaves;
};

/// The captured octets from `offset` on.
inline kwrt::ByteReader HeaderAt(const KW_PACKET_T& packet, size_t offset) {
  return kwrt::ByteReader({packet.data, packet.capLen}).From(offset);
}

/// No path has more than five layers, so there is always room.
inline void AddLayer(KW_PACKET_T& packet, PDIR_ENTRY_T& entry, size_t offset) {
  packet.offsets[packet.layers] = static_cast<unsigned>(offset);
  packet.entries[packet.layers] = &entry;
  packet.protocols[packet.layers] = entry.protocol;
  ++packet.layers;
}

class CClassifier {
 public:
  virtual ~CClassifier() = default;

  /// Classifies the header at `offset`, which is at most `capLen`, and whatever it carries. A
  /// header that is not whole gets its layer and ends the path.
  virtual void Classify(KW_PACKET_T& packet, size_t offset) = 0;

 protected:
  /// A base layer.
  CClassifier(ClassifierContext& context, const WildcardTemplate& shape);
  /// The protocol that has the number `protocol` in `parent`.
  CClassifier(ClassifierContext& context, PDIR_ENTRY_T& parent, uint32_t protocol,
              const WildcardTemplate& shape);
  CClassifier(ClassifierContext& context, PDIR_ENTRY_T& parent, uint32_t protocol,
              CPDirEntry& wildcard);

  /// Adds the classifier's own layer, and returns its header with all that follows.
  kwrt::ByteReader Enter(KW_PACKET_T& packet, size_t offset) {
    AddLayer(packet, entry_, offset);
    return HeaderAt(packet, offset);
  }

  /// Adds the leaf with this number, when there is one.
  bool LeafStep(KW_PACKET_T& packet, uint32_t number, size_t payload) const {
    PDIR_ENTRY_T* const leaf = leaves_.FindLeaf(number);
    if (leaf != nullptr) AddLayer(packet, *leaf, payload);
    return leaf != nullptr;
  }

  /// Adds the leaf of the source port, or failing that of the destination port.
  void PortStep(KW_PACKET_T& packet, uint16_t source, uint16_t destination, size_t payload) const {
    if (!LeafStep(packet, source, payload)) LeafStep(packet, destination, payload);
  }

  /// Makes the layer just entered the network layer. `header` holds both addresses whole.
  template <size_t Length>
  static void SetNetworkAddresses(KW_PACKET_T& packet, kwrt::ByteReader header, size_t source,
                                  size_t destination) {
    packet.nlLayer = static_cast<int>(packet.layers) - 1;
    packet.netAddrLen = Length;
    std::copy_n(header.From(source).Span().begin(), Length, packet.srcNet);
    std::copy_n(header.From(destination).Span().begin(), Length, packet.dstNet);
  }

  CPDirEntry entry_;
  const CLeafList& leaves_;
};

}  // namespace velmora
