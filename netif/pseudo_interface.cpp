#include "netif/pseudo_interface.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include <velmora/console.h>
#include <velmora/log.h>

#include "foundation/ini_file.h"
#include "netif/probes.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

constexpr size_t kRecordSize = 15000;

// A timed replay does not wait out a gap of this many milliseconds or fewer.
constexpr uint64_t kNegligibleGap = 10;

pcap_pkthdr CaptureHeader(const unsigned char* record) {
  drif::FrameHeader frame{};
  std::memcpy(&frame, record, drif::kFrameOffset);
  const auto length = std::min<uint32_t>(frame.length, kRecordSize - drif::kFrameOffset);
  return {{frame.seconds, frame.microseconds}, length, length};
}

void WaitOut(uint64_t gap) {
  const auto milliseconds = static_cast<int>(std::min<uint64_t>(gap, INT_MAX));
  KWLog(KW_LOG_DEBUG, "Pktread sleeping for %d\n", milliseconds);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void PrintState(const drif::Context& file) {
  KWConsolePrint("Errno= %d. Status =%d\n", file.error, file.status);
}

}  // namespace

std::unique_ptr<PseudoInterface> NetifAddPseudoIf(InterfaceTable& table, const CIniFile& ini) {
  auto pseudo = std::make_unique<PseudoInterface>();
  if (!pseudo->PseudoLoad(ini)) return nullptr;
  pseudo->PseudoRegisterCommands(
      table.Add({.index = table.Rows().empty() ? 1 : table.Rows().back().Info().ifIndex + 1,
                 .device = "kwi_pse",
                 .description = "Pseudo Interface",
                 .type = NETIF_TYPE_ETHERNET,
                 .physical_address = std::string(kEthernetAddressLength, '\0'),
                 .pseudo = true}));
  return pseudo;
}

bool PseudoInterface::PseudoLoad(const CIniFile& ini) {
  return kwrt::MakeLower(ini.ValueOr<std::string>("PseudoIf", "")) == "on" &&
         PseudoLoadDrifFunctions();
}

void PseudoInterface::PseudoRegisterCommands(NetifIfEntry& row) {
  command_.emplace(std::vector<Command>{
      {"pktread", "read frames from an enc file", "pktread <filename> [-r]",
       [this, &row](const Words& words) { return PseudoPacketRead(words, row); }}});
}

bool PseudoInterface::PseudoLoadDrifFunctions() {
  if (!reader_.Load(/*lazy=*/false)) return false;
  open_ = reader_.FindSymbol<decltype(pkt_get_info)>("pkt_get_info");
  read_ = reader_.FindSymbol<decltype(pkt_read)>("pkt_read");
  close_ = reader_.FindSymbol<decltype(pkt_close)>("pkt_close");
  return open_ != nullptr && read_ != nullptr && close_ != nullptr;
}

bool PseudoInterface::PseudoPacketRead(const Words& words, NetifIfEntry& row) const {
  if (words.empty()) return false;
  drif::Context file{};
  const bool opened = open_(words[0].c_str(), &file, drif::kOpenForReading) == 0;
  if (opened && file.status == drif::kReading) {
    Replay(file, row, words.size() > 1 && kwrt::MakeLower(words[1]) == "-r");
    if (file.error != 0) PrintState(file);
  } else {
    KWConsolePrint("drif_pktgetinfo fails for %s.\n", JoinWords(words).c_str());
    PrintState(file);
  }
  if (opened) close_(&file);
  return true;
}

// A console command holds the MIB lock from the first frame to the last.
void PseudoInterface::Replay(drif::Context& file, NetifIfEntry& row, bool timed) const {
  unsigned char record[kRecordSize];
  std::optional<uint64_t> previous;
  for (;;) {
    read_(&file, record, sizeof record);
    if (file.status != drif::kReading) return;
    const pcap_pkthdr header = CaptureHeader(record);
    if (timed) {
      const uint64_t time = CaptureMilliseconds(header);
      if (previous && time > *previous + kNegligibleGap) WaitOut(time - *previous);
      previous = time;
    }
    row.NetifOnReceive(header, record + drif::kFrameOffset);
  }
}

}  // namespace velmora
