#include "netif/classify/transport.h"

#include "netif/classify/protocols.h"

namespace velmora {
namespace {

constexpr size_t TCP_OFS_SRCPORT = 0;
constexpr size_t TCP_OFS_DSTPORT = 2;
constexpr size_t TCP_OFS_HDRLEN = 12;  // The upper four bits, in 32-bit words.
constexpr size_t kTcpMinHeaderLength = 20;

constexpr size_t UDP_OFS_SRCPORT = 0;
constexpr size_t UDP_OFS_DSTPORT = 2;
constexpr size_t kUdpHeaderLength = 8;

}  // namespace

TransportClassifier::TransportClassifier(ClassifierContext& context, PDIR_ENTRY_T& ip,
                                         const WildcardTemplate& shape,
                                         const WildcardTemplate& rpc_shape)
    : CClassifier(context, ip, shape.protocol, shape),
      port_mapper_(context.leaves.PortMapper()),
      rpc_(context, entry_, rpc_shape) {}

void TransportClassifier::ClassifyPorts(KW_PACKET_T& packet, uint16_t source, uint16_t destination,
                                        size_t payload) {
  PDIR_ENTRY_T* program = port_mapper_.MappingExists(source, entry_);
  if (program == nullptr) program = port_mapper_.MappingExists(destination, entry_);

  if (program != nullptr) {
    AddLayer(packet, rpc_.GetPDirEntry(), payload);
    AddLayer(packet, *program, payload);
  } else if (source == RPC_PORT || destination == RPC_PORT) {
    rpc_.Classify(packet, payload);
  } else {
    PortStep(packet, source, destination, payload);
  }
}

CTcpClassifier::CTcpClassifier(ClassifierContext& context, PDIR_ENTRY_T& ip)
    : TransportClassifier(context, ip, m_pd_tcp, m_pd_rpc_tcp) {}

void CTcpClassifier::Classify(KW_PACKET_T& packet, size_t offset) {
  const kwrt::ByteReader header = Enter(packet, offset);
  if (!header.Has(kTcpMinHeaderLength)) return;
  const size_t length = size_t{4} * (header.U8(TCP_OFS_HDRLEN) >> 4);
  // A data offset below five words would put the data inside the header (RFC 793, 3.1).
  if (length < kTcpMinHeaderLength || !header.Has(length)) return;
  ClassifyPorts(packet, header.U16(TCP_OFS_SRCPORT), header.U16(TCP_OFS_DSTPORT), offset + length);
}

CUdpClassifier::CUdpClassifier(ClassifierContext& context, PDIR_ENTRY_T& ip)
    : TransportClassifier(context, ip, m_pd_udp, m_pd_rpc_udp) {}

void CUdpClassifier::Classify(KW_PACKET_T& packet, size_t offset) {
  const kwrt::ByteReader header = Enter(packet, offset);
  if (!header.Has(kUdpHeaderLength)) return;
  ClassifyPorts(packet, header.U16(UDP_OFS_SRCPORT), header.U16(UDP_OFS_DSTPORT),
                offset + kUdpHeaderLength);
}

}  // namespace velmora
