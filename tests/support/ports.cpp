#include "tests/support/ports.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <random>
#include <stdexcept>

#include "platform/runtime/file.h"

namespace velmora::testing {
namespace {

// Below Linux's ephemeral ports, which start at 32768.
constexpr uint16_t kFirstPort = 20000;
constexpr uint16_t kLastPort = 32000;

template <typename Address>
kwrt::UniqueFd Bind(int family, int type, const Address& address) {
  kwrt::UniqueFd fd(socket(family, type | SOCK_CLOEXEC, 0));
  if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fd.Reset();
  return fd;
}

}  // namespace

uint16_t FreshPort() {
  std::random_device random;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const uint16_t port = std::uniform_int_distribution<uint16_t>(kFirstPort, kLastPort)(random);
    // An abstract socket name is the claim: it is exclusive, and ends with the process.
    sockaddr_un name{AF_UNIX};
    std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "velmora-test-port-%u", port);
    kwrt::UniqueFd claim = Bind(AF_UNIX, SOCK_DGRAM, name);
    const sockaddr_in any{AF_INET, htons(port)};
    if (claim && Bind(AF_INET, SOCK_DGRAM, any) && Bind(AF_INET, SOCK_STREAM, any)) {
      claim.Release();
      return port;
    }
  }
  throw std::runtime_error("no free port");
}

}  // namespace velmora::testing
