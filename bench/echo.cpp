// The yardstick: the least that a single-threaded UDP server can do. Usage: udp-echo PORT

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  sockaddr_in address{AF_INET, htons(std::atoi(argv[1])), {htonl(INADDR_LOOPBACK)}};
  auto* const generic = reinterpret_cast<sockaddr*>(&address);
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (bind(fd, generic, sizeof address) != 0) {
    std::perror("udp-echo");
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  for (char datagram[8192];;) {
    socklen_t length = sizeof address;
    const ssize_t size = recvfrom(fd, datagram, sizeof datagram, 0, generic, &length);
    if (size >= 0) sendto(fd, datagram, size, 0, generic, length);
  }
}
