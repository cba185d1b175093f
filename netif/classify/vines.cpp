#include "netif/classify/vines.h"

#include "netif/classify/protocols.h"

namespace velmora {
namespace {

constexpr size_t VIP_OFS_TYPE = 5;
constexpr size_t VIP_OFS_DST = 6;
constexpr size_t VIP_OFS_SRC = 12;
constexpr size_t kVipHeaderLength = 18;

constexpr size_t IPC_OFS_SRCPORT = 0;
constexpr size_t IPC_OFS_DSTPORT = 2;
constexpr size_t IPC_OFS_TYPE = 4;
constexpr size_t VIPC_SHORTHDRLEN = 5;
constexpr uint8_t kIpcDatagram = 0;
constexpr uint8_t kIpcData = 1;
constexpr size_t kIpcDatagramHeaderLength = 6;
constexpr size_t kIpcDataHeaderLength = 16;

constexpr size_t SPP_OFS_SRCPORT = 0;
constexpr size_t SPP_OFS_DSTPORT = 2;
constexpr size_t kSppHeaderLength = 16;

/// The leaf of a packet without data lies at the header itself.
size_t IpcPayloadOffset(uint8_t type) {
  if (type == kIpcDatagram) return kIpcDatagramHeaderLength;
  return type == kIpcData ? kIpcDataHeaderLength : 0;
}

}  // namespace

CIpcClassifier::CIpcClassifier(ClassifierContext& context, PDIR_ENTRY_T& vines)
    : CClassifier(context, vines, kVinesIpc, m_pd_ipc) {}

void CIpcClassifier::Classify(KW_PACKET_T& packet, size_t offset) {
  const kwrt::ByteReader header = Enter(packet, offset);
  if (!header.Has(VIPC_SHORTHDRLEN)) return;
  const size_t length = IpcPayloadOffset(header.U8(IPC_OFS_TYPE));
  if (!header.Has(length)) return;
  PortStep(packet, header.U16(IPC_OFS_SRCPORT), header.U16(IPC_OFS_DSTPORT), offset + length);
}

CSppClassifier::CSppClassifier(ClassifierContext& context, PDIR_ENTRY_T& vines)
    : CClassifier(context, vines, kVinesSpp, m_pd_spp) {}

void CSppClassifier::Classify(KW_PACKET_T& packet, size_t offset) {
  const kwrt::ByteReader header = Enter(packet, offset);
  if (!header.Has(kSppHeaderLength)) return;
  PortStep(packet, header.U16(SPP_OFS_SRCPORT), header.U16(SPP_OFS_DSTPORT),
           offset + kSppHeaderLength);
}

CVipClassifier::CVipClassifier(ClassifierContext& context, PDIR_ENTRY_T& parent, uint32_t protocol)
    : CClassifier(context, parent, protocol, m_pd_vip),
      ipc_(context, entry_),
      spp_(context, entry_) {}

void CVipClassifier::Classify(KW_PACKET_T& packet, size_t offset) {
  const kwrt::ByteReader header = Enter(packet, offset);
  if (!header.Has(kVipHeaderLength)) return;
  SetNetworkAddresses<VIP_ADDRESSLEN>(packet, header, VIP_OFS_SRC, VIP_OFS_DST);

  const uint8_t type = header.U8(VIP_OFS_TYPE);
  const size_t payload = offset + kVipHeaderLength;
  if (type == kVinesIpc) return ipc_.Classify(packet, payload);
  if (type == kVinesSpp) return spp_.Classify(packet, payload);
  LeafStep(packet, type, payload);
}

}  // namespace velmora
