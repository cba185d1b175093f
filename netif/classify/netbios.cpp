#include "netif/classify/netbios.h"

#include "netif/classify/protocols.h"

namespace velmora {
namespace {

constexpr size_t NB_OFS_HDRLEN = 0;  // Two octets, the least significant first.
constexpr size_t NB_OFS_COMMAND = 4;
constexpr size_t NETBIOS_MINHDRLEN = 5;
constexpr size_t NBCHILD_MINHDRLEN = 4;
constexpr uint32_t kSignatureMask = 0x00FFFFFF;

constexpr struct {
  uint32_t number;
  const char* name;
} kCommands[] = {
    {0x08, "datagram"}, {0x09, "datagramBx"}, {0x15, "dataFirstMiddle"}, {0x16, "dataOnlyLast"}};

}  // namespace

void CNbChildClassifier::Classify(KW_PACKET_T& packet, size_t offset) {
  const kwrt::ByteReader data = Enter(packet, offset);
  if (data.Has(NBCHILD_MINHDRLEN)) LeafStep(packet, data.U32(0) & kSignatureMask, offset);
}

CNetBiosClassifier::CNetBiosClassifier(ClassifierContext& context, PDIR_ENTRY_T& parent,
                                       uint32_t protocol)
    : CClassifier(context, parent, protocol, m_pd_netbios) {
  for (const auto& command : kCommands) {
    CPDirEntry& wildcard = command_wildcards_.emplace_back(*entry_.wildcard, command.number,
                                                           kwrt::Bytes(), command.name, nullptr);
    wildcard.type |= PDIR_TYPE_EXTENSIBLE;
    wildcard.builtin = 1;
    commands_.emplace_back(context, entry_, wildcard);
  }
}

void CNetBiosClassifier::Classify(KW_PACKET_T& packet, size_t offset) {
  const kwrt::ByteReader header = Enter(packet, offset);
  if (!header.Has(NETBIOS_MINHDRLEN)) return;
  const size_t length = header.U8(NB_OFS_HDRLEN) | size_t{header.U8(NB_OFS_HDRLEN + 1)} << 8;
  // The command lies inside the header, so a shorter length is no header's.
  if (length >= NETBIOS_MINHDRLEN && header.Has(length)) {
    LeafStep(packet, header.U8(NB_OFS_COMMAND), offset + length);
  }
}

}  // namespace velmora
