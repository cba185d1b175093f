/*
 * Carries a frame from the capture thread to the clients of one interface. The thread's callback
 * takes the MIB lock and calls NetifOnReceive, which classifies the frame, sets its address class
 * and dispatches it. Stopping only sets a flag and hands the capture to the caller, who ends the
 * thread after releasing that lock.
 */
#include "netif/interface.h"

#include <mutex>
#include <utility>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "netif/classify/packet_classifier.h"
#include "netif/directory/directory.h"

namespace velmora {
namespace {

/// What is on the wire and never captured: the check sequence, and on a ring the delimiters too.
unsigned TrailerLength(int if_type) {
  // A minimal Ethernet frame is captured as 60 octets and counts as 64 on the wire.
  if (if_type == NETIF_TYPE_ETHERNET) return 4;
  return if_type == NETIF_TYPE_TOKEN_RING ? 7 : 0;
}

unsigned EthernetAddressClass(kwrt::ByteReader frame) {
  constexpr size_t kAddressLength = 6;
  constexpr uint8_t kGroupBit = 0x01;
  if (!frame.Has(kAddressLength)) return 0;
  if ((frame.U8(0) & kGroupBit) == 0) return NETIF_ADDR_UNICAST;
  // Broadcast is a special group address, so it is told apart only after the group bit is seen:
  // 01:00:5e:00:00:01 is multicast, and six octets of ff are broadcast. The two reads cover octets
  // 0 to 1 and 2 to 5.
  const bool all_ones = frame.U16(0) == UINT16_MAX && frame.U32(2) == UINT32_MAX;
  return all_ones ? NETIF_ADDR_BROADCAST : NETIF_ADDR_MULTICAST;
}

/// The destination follows two control octets, and is all ones or c0:00:ff:ff:ff:ff.
unsigned TokenRingAddressClass(kwrt::ByteReader frame) {
  constexpr uint16_t kFunctional = 0xC000;
  const bool broadcast =
      (frame.U16(2) == UINT16_MAX || frame.U16(2) == kFunctional) && frame.U32(4) == UINT32_MAX;
  return broadcast ? NETIF_ADDR_BROADCAST : 0;
}

void NetifSetAddressClass(KW_PACKET_T& packet) {
  const kwrt::ByteReader frame = HeaderAt(packet, 0);
  if (packet.info->ifType == NETIF_TYPE_ETHERNET) packet.addrClass = EthernetAddressClass(frame);
  if (packet.info->ifType == NETIF_TYPE_TOKEN_RING) packet.addrClass = TokenRingAddressClass(frame);
}

net::Reception ReceptionOf(PCAP_FILTER_ENUM_T mode) {
  if (mode == NETIF_MODE_PROMISCUOUS) return net::Reception::kPromiscuous;
  // Any mode other than the two named ones is received as local.
  return mode == NETIF_MODE_DIRECTED ? net::Reception::kDirected : net::Reception::kLocal;
}

}  // namespace

// `info_` points into `description_` and at `mutex_`. The description is therefore declared and
// built first, its strings must not change afterwards, and the row must never be moved.
NetifIfEntry::NetifIfEntry(InterfaceDescription description, int position)
    : description_(std::move(description)),
      info_{.ifIndex = description_.index,
            .device = description_.device.data(),
            .descr = description_.description.data(),
            .ifType = description_.type,
            .ifMtu = description_.mtu,
            .ifSpeed = description_.speed,
            .ifAdminStatus = description_.admin_status,
            .ifOperStatus = description_.oper_status,
            .monitored = 1,
            .msIfIndex = description_.pseudo ? 0 : static_cast<int>(description_.index),
            .position = position,
            .lock = &mutex_,
            .pseudo = description_.pseudo},
      classifier_(CPacketClassifier::GetInstance()),
      directory_(ProtocolDirectory::GetInstance()) {
  if (std::string& address = description_.physical_address; !address.empty()) {
    // The address is binary and may contain zero octets, so its length comes from the string's
    // size. Without an address the pointer stays null and the length 0.
    info_.physAddr = reinterpret_cast<unsigned char*>(address.data());
    info_.physAddrLen = static_cast<int>(address.size());
  }
  for (KW_OCTETSTRING_T* const address : {&info_.ipAddr, &info_.ipMask, &info_.ipBcast}) {
    KWOctetStringInit(address);
    KWOctetStringSetIpAddr(address, 0);
  }
}

NetifIfEntry::~NetifIfEntry() {
  if (!stopped_ && clients_.Deserted()) Stop();
  for (KW_OCTETSTRING_T* const address : {&info_.ipAddr, &info_.ipMask, &info_.ipBcast}) {
    KWOctetStringFree(address);
  }
}

void NetifIfEntry::NetifOnReceive(const pcap_pkthdr& header, const unsigned char* frame) {
  // The capture thread may have been waiting for the MIB lock while the row was stopped, and its
  // frame is turned away here.
  if (stopped_) return;
  // The packet and this array live on the stack, so a client that needs them after its callback
  // must copy them.
  unsigned protocols[KW_PACKET_MAXLAYERS] = {};
  KW_PACKET_T packet{.info = &info_,
                     .data = frame,
                     .wireLen = header.len + TrailerLength(info_.ifType),
                     .capLen = header.caplen,
                     .protocols = protocols,
                     .upTime = master->GetUpTime(),
                     .msec = static_cast<unsigned>(CaptureMilliseconds(header))};
  classifier_.Classify(packet);
  NetifSetAddressClass(packet);

  const CPacketClassifier::PathGuard guard(classifier_, packet);
  // `info_.lock` gives out this same mutex, so whoever holds it through the row's info keeps
  // Dispatch waiting.
  const std::lock_guard lock(mutex_);
  clients_.Dispatch(packet, directory_.ShowsEncaps());
}

void NetifIfEntry::StartCapture(PCAP_FILTER_ENUM_T mode) {
  // While a capture runs, `mode` has no effect: the first client's choice stands.
  if (description_.pseudo || (capture_ && !capture_->Ended())) return;
  // The callback keeps `this`. `capture_` is the last member and so the first destroyed, before
  // what the callback uses.
  capture_ = CaptureThread::Start(
      description_.index, {description_.device, description_.physical_address, ReceptionOf(mode)},
      [this](const pcap_pkthdr& header, const unsigned char* frame) {
        MibLock lock;
        NetifOnReceive(header, frame);
      });
}

std::unique_ptr<CaptureThread> NetifIfEntry::StopCapture() {
  // A row without a capture, such as the pseudo interface, is not stopped and still accepts
  // frames.
  if (capture_) Stop();
  return std::move(capture_);
}

void NetifIfEntry::Stop() {
  KWLog(KW_LOG_INFO, "Closing interface %d", static_cast<int>(info_.ifIndex));
  stopped_ = true;
}

}  // namespace velmora
