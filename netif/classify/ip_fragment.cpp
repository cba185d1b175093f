#include "netif/classify/ip_fragment.h"

#include <algorithm>
#include <span>

#include <velmora/master_agent.h>

#include "foundation/ini_file.h"
#include "netif/classify/classifier.h"

namespace velmora {
namespace {

constexpr uint64_t kTicksPerSecond = 100;
constexpr uint64_t DEF_FRAG_TIMEOUT = 5 * kTicksPerSecond;

}  // namespace

CIpFragment::CIpFragment() : timeout_(DEF_FRAG_TIMEOUT) {
  unsigned seconds = 0;
  if (master != nullptr && master->GetIniFile().GetValue("FragTimeout", seconds)) {
    timeout_ = seconds * kTicksPerSecond;
  }
}

CIpFragment::CIpDatagramKey CIpFragment::KeyOf(const IpHeader& header) {
  return {header.GetSrcAddr(), header.GetId(), header.GetDstAddr(), header.GetProtocol()};
}

void CIpFragment::ClearExpired(uint32_t now) {
  datagrams_.EraseOldestWhile(
      [&](const CIpDatagramAttrs& datagram) { return now - datagram.first_seen >= timeout_; });
}

bool CIpFragment::ReceivedFragment(const IpHeader& header, uint32_t now) {
  ClearExpired(now);
  CIpDatagramAttrs& datagram = datagrams_.FindOrAdd(KeyOf(header), {.first_seen = now});
  // A total length below the header's wraps, and leaves the datagram to expire.
  const uint32_t payload = header.GetLen() - header.GetHeaderLen();
  datagram.received += payload;
  if (!header.HasMFFlag()) datagram.total = header.GetOffset() + payload;
  return datagram.received == datagram.total && datagram.total != 0;
}

void CIpFragment::SetClassification(const KW_PACKET_T& packet, const IpHeader& header) {
  CIpDatagramAttrs* const datagram = datagrams_.Find(KeyOf(header));
  if (datagram == nullptr) return;
  datagram->classified = true;
  datagram->layers = 0;
  for (auto layer = static_cast<unsigned>(packet.nlLayer) + 1; layer < packet.layers; ++layer) {
    datagram->path.at(datagram->layers++) = {packet.entries[layer], packet.offsets[layer]};
  }
}

bool CIpFragment::ClassifyFragment(KW_PACKET_T& packet, const IpHeader& header) {
  const CIpDatagramAttrs* const datagram = datagrams_.Find(KeyOf(header));
  if (datagram == nullptr || !datagram->classified) return false;
  for (const Layer& layer : std::span(datagram->path).first(datagram->layers)) {
    AddLayer(packet, *layer.entry, std::min(layer.offset, packet.capLen));
  }
  return true;
}

void CIpFragment::Forget(const PDIR_ENTRY_T& leaf) {
  datagrams_.ForEach([&](CIpDatagramAttrs& datagram) {
    if (datagram.layers > 0 && datagram.path[datagram.layers - 1].entry == &leaf) {
      datagram.path[--datagram.layers] = {};
    }
  });
}

}  // namespace velmora
