#include "platform/net/discovery.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <pcap/dlt.h>

#include "platform/runtime/owned.h"

namespace net {
namespace {

constexpr struct {
  int hardware_type;
  int link_type;
} kLinkTypes[] = {
    {ARPHRD_LOOPBACK, DLT_NULL},   {ARPHRD_ETHER, DLT_EN10MB},       {ARPHRD_EETHER, DLT_EN3MB},
    {ARPHRD_AX25, DLT_AX25},       {ARPHRD_PRONET, DLT_PRONET},      {ARPHRD_CHAOS, DLT_CHAOS},
    {ARPHRD_IEEE802, DLT_IEEE802}, {ARPHRD_IEEE802_TR, DLT_IEEE802}, {ARPHRD_ARCNET, DLT_ARCNET},
    {ARPHRD_SLIP, DLT_SLIP},       {ARPHRD_CSLIP, DLT_SLIP},         {ARPHRD_PPP, DLT_PPP},
    {ARPHRD_FDDI, DLT_FDDI},       {ARPHRD_ATM, DLT_ATM_RFC1483},    {ARPHRD_NONE, DLT_RAW},
};

int LinkType(int hardware_type) {
  for (const auto& row : kLinkTypes) {
    if (row.hardware_type == hardware_type) return row.link_type;
  }
  return DLT_LINUX_SLL;
}

HostInterface Describe(const ifaddrs& entry) {
  HostInterface found{.name = entry.ifa_name,
                      .link_type = DLT_RAW,
                      .up = (entry.ifa_flags & IFF_UP) != 0,
                      .running = (entry.ifa_flags & IFF_RUNNING) != 0};
  if (entry.ifa_addr == nullptr) {
    found.index = if_nametoindex(entry.ifa_name);
    return found;
  }
  sockaddr_ll link;
  std::memcpy(&link, entry.ifa_addr, sizeof link);
  found.index = static_cast<unsigned>(link.sll_ifindex);
  found.link_type = LinkType(link.sll_hatype);
  // The C library makes room for addresses that are longer than `sll_addr`.
  const char* const record = reinterpret_cast<const char*>(entry.ifa_addr);
  found.physical_address.assign(record + offsetof(sockaddr_ll, sll_addr), link.sll_halen);
  return found;
}

}  // namespace

std::vector<HostInterface> DiscoverInterfaces() {
  ifaddrs* first = nullptr;
  if (getifaddrs(&first) != 0) return {};
  const kwrt::Owned<ifaddrs, freeifaddrs> list(first);

  // Each interface is listed once with its link address or, like a tunnel, with none.
  std::vector<HostInterface> interfaces;
  for (const ifaddrs* entry = first; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family != AF_PACKET) continue;
    if (HostInterface found = Describe(*entry); found.index != 0) {
      interfaces.push_back(std::move(found));
    }
  }
  std::sort(interfaces.begin(), interfaces.end(),
            [](const HostInterface& a, const HostInterface& b) { return a.index < b.index; });
  return interfaces;
}

}  // namespace net
