#include "platform/net/capture.h"

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>

#include "platform/runtime/text.h"

namespace net {
namespace {

constexpr int kSnapLength = 65535;
constexpr size_t kEthernetAddressLength = 6;

// The kernel hands frames over in blocks, each when it is full or this old. The buffer holds
// sixteen, so a receiver that stalls for most of a second loses nothing at modest rates.
constexpr int kBlockMilliseconds = 50;
constexpr int kBufferBytes = 4 << 20;

// How many frames may come between two looks at the stop event.
constexpr int kBatch = 64;

// While an interface is down, only asking tells whether it has been removed.
constexpr int kDownCheckMilliseconds = 1000;

std::string EthernetFilter(const CaptureSource& source) {
  std::string address = kwrt::ToHex(source.physical_address);
  std::replace(address.begin(), address.end(), ' ', ':');
  if (source.reception == Reception::kDirected) return "ether dst " + address;
  return "ether multicast or ether host " + address;
}

/// Carries an exception of the receiver around libpcap, which is C.
struct Delivery {
  const Capture::Receiver& receiver;
  std::exception_ptr failure;
};

void Deliver(unsigned char* user, const pcap_pkthdr* header, const unsigned char* frame) {
  Delivery& delivery = *reinterpret_cast<Delivery*>(user);
  try {
    delivery.receiver(*header, frame);
  } catch (...) {
    delivery.failure = std::current_exception();
  }
}

}  // namespace

bool Capture::Open(const CaptureSource& source) {
  char error[PCAP_ERRBUF_SIZE] = "";
  handle_.reset(pcap_create(source.device.c_str(), error));
  pcap_t* const handle = handle_.get();
  if (handle == nullptr) {
    error_ = error;
    return false;
  }
  pcap_set_snaplen(handle, kSnapLength);
  pcap_set_timeout(handle, kBlockMilliseconds);
  pcap_set_buffer_size(handle, kBufferBytes);
  pcap_set_promisc(handle, source.reception == Reception::kPromiscuous);
  if (const int status = pcap_activate(handle); status < 0) {
    error_ = *pcap_geterr(handle) != '\0' ? pcap_geterr(handle) : pcap_statustostr(status);
    return false;
  }
  fcntl(pcap_fileno(handle), F_SETFD, FD_CLOEXEC);
  return (Restrict(source) && pcap_setnonblock(handle, 1, error) == 0) || Fail();
}

// Leaving promiscuous mode off is not enough: a virtual device filters nothing, and another
// program may have turned it on.
bool Capture::Restrict(const CaptureSource& source) {
  pcap_t* const handle = handle_.get();
  if (source.reception == Reception::kPromiscuous) return true;
  if (pcap_datalink(handle) != DLT_EN10MB ||
      source.physical_address.size() != kEthernetAddressLength) {
    return source.reception == Reception::kLocal || pcap_setdirection(handle, PCAP_D_IN) == 0;
  }

  bpf_program program;
  if (pcap_compile(handle, &program, EthernetFilter(source).c_str(), 1, PCAP_NETMASK_UNKNOWN) !=
      0) {
    return false;
  }
  const kwrt::Owned<bpf_program, pcap_freecode> code(&program);
  return pcap_setfilter(handle, &program) == 0;
}

bool Capture::Run(const Receiver& receiver, const vok::PollEvent& stop) {
  pcap_t* const handle = handle_.get();
  pollfd sources[] = {{stop.Fd(), POLLIN}, {pcap_get_selectable_fd(handle), POLLIN}};
  Delivery delivery{receiver};
  for (int wait = 0;;) {
    if (poll(sources, std::size(sources), wait) < 0 && errno != EINTR) {
      error_ = std::generic_category().message(errno);
      return false;
    }
    if (sources[0].revents != 0) return true;
    const int frames =
        pcap_dispatch(handle, kBatch, Deliver, reinterpret_cast<unsigned char*>(&delivery));
    if (delivery.failure) std::rethrow_exception(delivery.failure);
    if (frames < 0) return Fail();
    const bool down = pcap_get_required_select_timeout(handle) != nullptr;
    wait = frames > 0 ? 0 : down ? kDownCheckMilliseconds : -1;
  }
}

bool Capture::Fail() {
  error_ = pcap_geterr(handle_.get());
  return false;
}

}  // namespace net
