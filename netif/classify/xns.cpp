#include "netif/classify/xns.h"

namespace velmora {
namespace {

constexpr size_t IPX_OFS_TYPE = 5;
constexpr size_t IPX_OFS_DST = 6;
constexpr size_t IPX_OFS_SRC = 18;
constexpr size_t kHeaderLength = 30;

}  // namespace

void XnsClassifier::Classify(KW_PACKET_T& packet, size_t offset) {
  const kwrt::ByteReader header = Enter(packet, offset);
  if (!header.Has(kHeaderLength)) return;
  SetNetworkAddresses<IPX_ADDRESSLEN>(packet, header, IPX_OFS_SRC, IPX_OFS_DST);
  LeafStep(packet, header.U8(IPX_OFS_TYPE), offset + kHeaderLength);
}

}  // namespace velmora
