#include "netif/classify/link.h"

#include "netif/classify/protocols.h"

namespace velmora {
namespace {

constexpr unsigned kMacLength = 6;

constexpr size_t ETHER_OFS_DST = 0;
constexpr size_t ETHER_OFS_SRC = 6;
constexpr size_t ETHER_OFS_TYPE = 12;
constexpr size_t ETHER_HDRLEN = 14;
constexpr uint16_t kLargestLengthField = 1500;
constexpr uint8_t kRawIpxChecksum = 0xFF;

constexpr size_t TR_OFS_FC = 1;
constexpr size_t TR_OFS_DST = 2;
constexpr size_t TR_OFS_SRC = 8;
constexpr size_t TR_OFS_RI = 14;
constexpr size_t TR_MINHDRLEN = 14;
constexpr uint8_t kTrFrameTypeMask = 0xC0;  // Both bits are clear in a MAC frame.
constexpr uint8_t kTrRouted = 0x80;
constexpr uint8_t kTrRouteLengthMask = 0x1F;
constexpr size_t kTrShortestRoute = 2;  // The routing control field, which holds the length.

// The SAP that selects the protocol is the second octet, and the first carries the flag.
constexpr size_t LLC_OFS_SSAP = 0;
constexpr size_t LLC_OFS_DSAP = 1;
constexpr size_t LLC_OFS_CTRL = 2;
constexpr size_t kLlcShortHeader = 3;
constexpr size_t kLlcLongHeader = 4;
constexpr uint8_t kLlcSapFlag = 0x80;
constexpr uint8_t kLlcPollFinal = 0x10;
constexpr uint8_t kLlcAcknowledged0 = 0x67;
constexpr uint8_t kLlcAcknowledged1 = 0xE7;
constexpr uint8_t kLlcFormatMask = 0x03;
constexpr uint8_t kLlcSupervisory = 0x01;
constexpr uint8_t kLlcUnnumbered = 0x03;

constexpr size_t SNAP_OFS_ETHERTYPE = 3;
constexpr size_t SNAP_HEADRLEN = 5;

void SetLinkAddresses(KW_PACKET_T& packet, size_t source, size_t destination) {
  packet.macLen = kMacLength;
  packet.srcMac = packet.data + source;
  packet.dstMac = packet.data + destination;
}

/// 0 for a supervisory frame, which carries nothing.
size_t LlcHeaderLength(kwrt::ByteReader header) {
  const int control = header.U8(LLC_OFS_CTRL) & ~kLlcPollFinal;
  if (control == kLlcAcknowledged0 || control == kLlcAcknowledged1) {
    return (header.U8(LLC_OFS_SSAP) & kLlcSapFlag) != 0 ? kLlcLongHeader : kLlcShortHeader;
  }
  if ((control & kLlcFormatMask) == kLlcSupervisory) return 0;
  return (control & kLlcFormatMask) == kLlcUnnumbered ? kLlcShortHeader : kLlcLongHeader;
}

/// The one base layer without a wildcard form of its own.
PDIR_ENTRY_T& RegisterWgAssigned(ClassifierContext& context) {
  CPDirEntry& entry = context.wildcards.Insert(m_pd_wgassigned);
  entry.wildcard = &context.wildcards.Insert(m_pd_ether);
  entry.Register();
  return entry;
}

}  // namespace

EtherTypeClassifiers::EtherTypeClassifiers(ClassifierContext& context, PDIR_ENTRY_T& base)
    : idp_(context, base, ETHER_IDP),
      ip_(context, base, ETHER_IP),
      ipx_(context, base, ETHER_IPX),
      vines_(context, base, ETHER_VINES) {}

bool EtherTypeClassifiers::Classify(KW_PACKET_T& packet, uint16_t type, size_t payload) {
  if (type == ETHER_IP) {
    ip_.Classify(packet, payload);
  } else if (type == ETHER_IPX) {
    ipx_.Classify(packet, payload);
  } else if (type == ETHER_IDP) {
    idp_.Classify(packet, payload);
  } else if (type == ETHER_VINES) {
    vines_.Classify(packet, payload);
  } else {
    return false;
  }
  return true;
}

CSnapClassifier::CSnapClassifier(ClassifierContext& context)
    : CClassifier(context, m_pd_snap_wc), networks_(context, entry_) {}

void CSnapClassifier::Classify(KW_PACKET_T& packet, size_t offset) {
  const kwrt::ByteReader header = Enter(packet, offset);
  if (header.Has(SNAP_HEADRLEN)) {
    networks_.Classify(packet, header.U16(SNAP_OFS_ETHERTYPE), offset + SNAP_HEADRLEN);
  }
}

CVsnapClassifier::CVsnapClassifier(ClassifierContext& context)
    : CClassifier(context, m_pd_vsnap_wc) {}

CLlcClassifier::CLlcClassifier(ClassifierContext& context)
    : CClassifier(context, m_pd_llc),
      ip_(context, entry_, kSapIp),
      ipx_(context, entry_, kSapIpx),
      netbios_(context, entry_, kSapNetBios),
      snap_(context),
      vsnap_(context) {}

void CLlcClassifier::Classify(KW_PACKET_T& packet, size_t offset) {
  const kwrt::ByteReader header = Enter(packet, offset);
  if (!header.Has(kLlcShortHeader)) return;
  const size_t length = LlcHeaderLength(header);
  if (length == 0 || !header.Has(length)) return;

  const size_t payload = offset + length;
  switch (const uint8_t sap = header.U8(LLC_OFS_DSAP)) {
    case kSapIp:
      return ip_.Classify(packet, payload);
    case kSapIpx:
      return ipx_.Classify(packet, payload);
    case kSapNetBios:
      return netbios_.Classify(packet, payload);
    case kSapSnap:
      packet.layers = 0;  // snap is a base layer itself.
      return snap_.Classify(packet, payload);
    default:
      LeafStep(packet, sap, payload);
  }
}

CEtherClassifier::CEtherClassifier(ClassifierContext& context, CLlcClassifier& llc)
    : CClassifier(context, m_pd_ether),
      llc_(llc),
      wg_assigned_(RegisterWgAssigned(context)),
      networks_(context, entry_),
      raw_ipx_(context, wg_assigned_, WGASSIGNED_IPX) {}

void CEtherClassifier::Classify(KW_PACKET_T& packet, size_t offset) {
  const kwrt::ByteReader header = HeaderAt(packet, offset);
  if (!header.Has(ETHER_HDRLEN)) return;
  SetLinkAddresses(packet, offset + ETHER_OFS_SRC, offset + ETHER_OFS_DST);

  const uint16_t type = header.U16(ETHER_OFS_TYPE);
  const size_t payload = offset + ETHER_HDRLEN;
  if (type > kLargestLengthField) {
    Enter(packet, offset);
    if (!networks_.Classify(packet, type, payload)) LeafStep(packet, type, payload);
  } else if (header.U8(ETHER_HDRLEN) == kRawIpxChecksum) {
    AddLayer(packet, wg_assigned_, offset);
    raw_ipx_.Classify(packet, payload);
  } else {
    llc_.Classify(packet, payload);
  }
}

void CTrClassifier::Classify(KW_PACKET_T& packet, size_t offset) {
  const kwrt::ByteReader header = HeaderAt(packet, offset);
  if (!header.Has(TR_MINHDRLEN)) return;
  SetLinkAddresses(packet, offset + TR_OFS_SRC, offset + TR_OFS_DST);
  if ((header.U8(TR_OFS_FC) & kTrFrameTypeMask) == 0) return;

  size_t length = TR_MINHDRLEN;
  if ((header.U8(TR_OFS_SRC) & kTrRouted) != 0) {
    if (!header.Has(TR_OFS_RI, 1)) return;
    const size_t route = header.U8(TR_OFS_RI) & kTrRouteLengthMask;
    if (route < kTrShortestRoute) return;
    length += route;
  }
  if (header.Has(length)) llc_.Classify(packet, offset + length);
}

}  // namespace velmora
