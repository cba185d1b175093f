#include "netif/classify/ip.h"

#include "netif/classify/protocols.h"

namespace velmora {

CIpClassifier::CIpClassifier(ClassifierContext& context, PDIR_ENTRY_T& parent, uint32_t protocol)
    : CClassifier(context, parent, protocol, m_pd_ip),
      tcp_(context, entry_),
      udp_(context, entry_) {
  context.leaves.OnRemoval([this](const PDIR_ENTRY_T& leaf) { fragments_.Forget(leaf); });
}

void CIpClassifier::Classify(KW_PACKET_T& packet, size_t offset) {
  const kwrt::ByteReader bytes = Enter(packet, offset);
  if (!bytes.Has(IP_MINHDRLEN)) return;
  SetNetworkAddresses<IP_ADDRESSLEN>(packet, bytes, IP_OFS_SRC, IP_OFS_DST);

  const IpHeader header(bytes);
  packet.fragment = header.IsFragment();
  // Below five words the length is no header's (RFC 791), and what follows would lie inside it.
  if (header.GetHeaderLen() < IP_MINHDRLEN || !bytes.Has(header.GetHeaderLen())) return;
  const size_t payload = offset + header.GetHeaderLen();
  if (header.IsFragment()) {
    ClassifyFragment(packet, header, payload);
  } else {
    ClassifyPayload(packet, header.GetProtocol(), payload);
  }
}

void CIpClassifier::ClassifyPayload(KW_PACKET_T& packet, uint8_t protocol, size_t payload) {
  if (protocol == kIpTcp) return tcp_.Classify(packet, payload);
  if (protocol == kIpUdp) return udp_.Classify(packet, payload);
  LeafStep(packet, protocol, payload);
}

void CIpClassifier::ClassifyFragment(KW_PACKET_T& packet, const IpHeader& header, size_t payload) {
  const bool complete = fragments_.ReceivedFragment(header, packet.upTime);
  if (header.FirstFragment()) {
    ClassifyPayload(packet, header.GetProtocol(), payload);
    fragments_.SetClassification(packet, header);
  } else if (!fragments_.ClassifyFragment(packet, header)) {
    LeafStep(packet, header.GetProtocol(), payload);
  }
  if (complete) fragments_.RemovePacket(header);
}

}  // namespace velmora
