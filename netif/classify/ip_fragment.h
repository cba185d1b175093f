// Only the first fragment of a datagram has the transport header, so its path is kept for the rest.
#pragma once

#include <array>
#include <cstdint>
#include <tuple>

#include <velmora/netif.h>

#include "netif/classify/bounded_map.h"
#include "netif/classify/ip_header.h"

namespace velmora {

class CIpFragment {
 public:
  static constexpr size_t kMaxDatagrams = 4096;

  /// Takes its time-out from `FragTimeout`.
  CIpFragment();

  /// Counts a fragment that arrived at the up time `now`. True when it completes its datagram.
  bool ReceivedFragment(const IpHeader& header, uint32_t now);

  /// Keeps the layers above the packet's network layer.
  void SetClassification(const KW_PACKET_T& packet, const IpHeader& header);
  /// Adds the layers that were kept. False when the first fragment has not been seen.
  bool ClassifyFragment(KW_PACKET_T& packet, const IpHeader& header);

  void RemovePacket(const IpHeader& header) { datagrams_.Erase(KeyOf(header)); }

  /// Takes a leaf out of every path.
  void Forget(const PDIR_ENTRY_T& leaf);

 private:
  /// Source, identification, destination and protocol.
  using CIpDatagramKey = std::tuple<uint32_t, uint16_t, uint32_t, uint8_t>;

  struct Layer {
    PDIR_ENTRY_T* entry;
    unsigned offset;
  };

  struct CIpDatagramAttrs {
    uint32_t first_seen;
    uint32_t received = 0;
    uint32_t total = 0;  // Known from the last fragment.
    bool classified = false;
    uint8_t layers = 0;
    std::array<Layer, 3> path = {};  // At most tcp.sunrpc.program.
  };

  static CIpDatagramKey KeyOf(const IpHeader& header);
  void ClearExpired(uint32_t now);

  BoundedMap<CIpDatagramKey, CIpDatagramAttrs, kMaxDatagrams> datagrams_;
  uint64_t timeout_;
};

}  // namespace velmora
