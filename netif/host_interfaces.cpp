/*
 * Turns the interfaces that the host reports into table rows, with their type, status and
 * addresses. AddHostInterfaces fills the table once, and RefreshIpInfo can then be repeated to
 * read the addresses again and choose the default among the monitored rows. Both read addresses
 * through ReadAddresses, so a row looks the same after either.
 */
#include "netif/host_interfaces.h"

#include <optional>

#include <pcap/dlt.h>

#include <velmora/log.h>

#include "netif/probes.h"
#include "platform/net/device_query.h"
#include "platform/net/discovery.h"

namespace velmora {
namespace {

constexpr int kIfTypeOther = 1;
constexpr int kIfTypeLoopback = 24;

constexpr struct {
  int link_type;
  int if_type;
} kIfTypes[] = {
    {DLT_NULL, kIfTypeLoopback},
    {DLT_EN10MB, NETIF_TYPE_ETHERNET},
    {DLT_EN3MB, 26},  // ethernet3Mbit
    {DLT_AX25, kIfTypeOther},
    {DLT_PRONET, 12},  // proteon10Mbit
    {DLT_CHAOS, kIfTypeOther},
    {DLT_IEEE802, NETIF_TYPE_TOKEN_RING},
    {DLT_ARCNET, 35},  // arcnet
    {DLT_SLIP, 28},    // slip
    {DLT_SLIP_BSDOS, 28},
    {DLT_PPP, 23},  // ppp
    {DLT_PPP_BSDOS, 23},
    {DLT_RAW, 23},
    {DLT_FDDI, 15},         // fddi
    {DLT_ATM_RFC1483, 37},  // atm
};

// Some link types share an ifType: DLT_RAW has no link header and is reported as 23, like ppp. One
// that is not in the table is logged and becomes 1.
int NetifMapIfType(int link_type) {
  for (const auto& row : kIfTypes) {
    if (row.link_type == link_type) return row.if_type;
  }
  KWLog(KW_LOG_INFO, "Cannot classify ifType (%d)", link_type);
  return kIfTypeOther;
}

int Status(bool up) { return up ? NETIF_STATUS_UP : NETIF_STATUS_DOWN; }

void SetAddresses(KW_NETIF_INFO_T& info, vok::IpAddr address, vok::IpAddr mask,
                  vok::IpAddr broadcast) {
  KWOctetStringSetIpAddr(&info.ipAddr, address.GetAddr());
  KWOctetStringSetIpAddr(&info.ipMask, mask.GetAddr());
  KWOctetStringSetIpAddr(&info.ipBcast, broadcast.GetAddr());
  // Slot 0 is written even when addrCount is 0, so an address that the device has lost does not
  // linger there for RankAsDefault to find.
  info.addrList[0] = {address.Addr4(), mask.Addr4(), broadcast.Addr4()};
}

void ReadAddresses(KW_NETIF_INFO_T& info, const net::DeviceQuery& query) {
  const std::optional<vok::IpAddr> address = query.Address(info.device);
  info.addrCount = address ? 1 : 0;
  if (!address) return SetAddresses(info, {}, {}, {});
  SetAddresses(info, *address, query.Netmask(info.device).value_or(vok::IPADDRANY),
               query.Broadcast(info.device).value_or(vok::IPADDRANY));
}

/// Loopback comes first and has an address on every host, but it leads nowhere and its frames are
/// not classified, so it is the default only when nothing else has an address.
int RankAsDefault(const KW_NETIF_INFO_T& info) {
  if (info.addrList[0].addr == 0) return 0;
  return info.ifType == kIfTypeLoopback ? 1 : 2;
}

}  // namespace

void AddHostInterfaces(InterfaceTable& table) {
  const net::DeviceQuery query;
  for (const net::HostInterface& found : net::DiscoverInterfaces()) {
    // At 511 rows, 511 + 1 equals 512 and the loop ends, which keeps the last row free for the
    // pseudo interface.
    if (table.Rows().size() + 1 == InterfaceTable::kMaxRows) {
      KWLog(KW_LOG_WARNING, "Too many interfaces: leaving out %s and those after it",
            found.name.c_str());
      return;
    }
    table.Add({.index = found.index,
               .device = found.name,
               .description = found.name,
               .type = NetifMapIfType(found.link_type),
               .physical_address = found.physical_address,
               .mtu = static_cast<int>(query.Mtu(found.name).value_or(0)),
               .speed = InterfaceSpeed(found.name),
               .admin_status = Status(found.up),
               .oper_status = Status(found.running)});
    // The lookup uses the device name in the row's own info, so the row has to be in the table
    // first.
    ReadAddresses(table.Rows().back().Info(), query);
  }
}

void RefreshIpInfo(InterfaceTable& table) {
  const net::DeviceQuery query;
  if (!query) KWLog(KW_LOG_INFO, "Error creating socket (finding IP addresses)");
  KW_NETIF_INFO_T* choice = nullptr;
  for (NetifIfEntry& row : table.Rows()) {
    KW_NETIF_INFO_T& info = row.Info();
    ReadAddresses(info, query);
    // An unmonitored row gets fresh addresses too, but Register refuses clients for it, so it
    // cannot be the default.
    if (info.monitored == 0) continue;
    // The comparison is strict, so the earlier row wins a tie. The first monitored row is taken
    // whatever its rank, and the default is null only when there is none.
    if (choice == nullptr || RankAsDefault(info) > RankAsDefault(*choice)) choice = &info;
  }
  table.SetDefault(choice);
}

}  // namespace velmora
