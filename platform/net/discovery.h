// The network interfaces of the calling thread's network namespace. Needs no privilege.
#pragma once

#include <string>
#include <vector>

namespace net {

struct HostInterface {
  unsigned index;
  std::string name;
  int link_type;                 ///< A DLT_ value of libpcap.
  std::string physical_address;  ///< Octets; empty when there is none.
  bool up;
  bool running;
};

/// In the order of their indexes; empty when the system will not say.
std::vector<HostInterface> DiscoverInterfaces();

}  // namespace net
