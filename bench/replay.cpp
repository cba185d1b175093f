#include <chrono>
#include <filesystem>
#include <stdexcept>

#include <pcap/pcap.h>

#include <velmora/netif.h>

#include "bench/allocations.h"
#include "bench/figures.h"
#include "platform/runtime/owned.h"
#include "platform/runtime/text.h"
#include "tests/support/agent.h"

namespace velmora::bench {
namespace {

using Pcap = kwrt::Owned<pcap_t, pcap_close>;

constexpr unsigned kFrames = 1'000'000;
constexpr double kGoal = 3;

// Ethernet, IP, TCP and a leaf of the example's protocol directory.
constexpr unsigned kLayers = 4;

void WriteFrames(const std::string& path, unsigned count) {
  constexpr size_t kSourcePort = 34;
  unsigned char frame[60] = {
      2,    0, 0, 0,  0, 1, 2, 0, 0,  0, 0, 2, 0x08, 0x00,                     // Ethernet
      0x45, 0, 0, 46, 0, 0, 0, 0, 64, 6, 0, 0, 10,   0,    0, 1, 10, 0, 0, 2,  // IP
      0,    0, 0, 80, 0, 0, 0, 0, 0,  0, 0, 0, 0x50, 0x10};                    // TCP, to port 80
  const Pcap link(pcap_open_dead(DLT_EN10MB, sizeof frame));
  const kwrt::Owned<pcap_dumper_t, pcap_dump_close> file(pcap_dump_open(link.get(), path.c_str()));
  for (unsigned i = 0; i < count; ++i) {
    frame[kSourcePort] = 0x80 | i >> 8;
    frame[kSourcePort + 1] = i;
    const pcap_pkthdr header{{i / 1000, i % 1000 * 1000}, sizeof frame, sizeof frame};
    pcap_dump(reinterpret_cast<unsigned char*>(file.get()), &header, frame);
  }
}

unsigned BareRead(const std::string& path) {
  char error[PCAP_ERRBUF_SIZE];
  const Pcap file(pcap_open_offline(path.c_str(), error));
  pcap_pkthdr* header = nullptr;
  const unsigned char* frame = nullptr;
  unsigned frames = 0;
  while (pcap_next_ex(file.get(), &header, &frame) == 1) ++frames;
  return frames;
}

class ReplayingAgent : public testing::Agent {
 public:
  ReplayingAgent() {
    Write("init.cfg", "PseudoIf=on\n");
    std::filesystem::copy(testing::SourceFile("examples/config/pdir.cfg"), Path());
    Start();
    KWNetifForEachIf(Watch, &frames_);
  }

  /// The number of frames that reached the client classified in full.
  unsigned Replay(const std::string& path) {
    frames_ = 0;
    Run("pktread " + path);
    return frames_;
  }

 private:
  static int Watch(KW_NETIF_INFO_T* interface, void* frames) {
    const KW_NETIF_FILTER_T everything = {nullptr, 0, NETIF_PATH_VIEW};
    return !interface->pseudo || KWNetifRegister(interface->ifIndex, &everything, Count, frames, 0);
  }

  static void Count(KW_PACKET_T* packet, void* frames) {
    *static_cast<unsigned*>(frames) += packet->layers == kLayers;
  }

  unsigned frames_ = 0;
};

double NanosecondsPerFrame(const std::function<unsigned()>& read) {
  const auto start = std::chrono::steady_clock::now();
  if (read() != kFrames) throw std::runtime_error("frames were lost or not classified");
  const std::chrono::duration<double, std::nano> time = std::chrono::steady_clock::now() - start;
  return time.count() / kFrames;
}

}  // namespace

Figures MeasureReplay() {
  ReplayingAgent agent;
  const std::string many = agent.Path("many.pcap");
  const std::string none = agent.Path("none.pcap");
  WriteFrames(many, kFrames);
  WriteFrames(none, 0);

  const Comparison times =
      Compare([&] { return NanosecondsPerFrame([&] { return agent.Replay(many); }); },
              [&] { return NanosecondsPerFrame([&] { return BareRead(many); }); });

  const auto allocations_of = [&](const std::string& path) {
    const uint64_t before = Allocations();
    agent.Replay(path);
    return static_cast<intmax_t>(Allocations() - before);
  };
  const intmax_t allocations = allocations_of(many) - allocations_of(none);
  return {{"`pktread` of small TCP frames to one client",
           "at most 3 times libpcap's bare read; no allocation for a frame",
           kwrt::Format("%.2f times (%.0f ns against %.0f ns), %jd allocations", times.ratio,
                        times.subject, times.yardstick, allocations),
           times.ratio <= kGoal && allocations == 0}};
}

}  // namespace velmora::bench
