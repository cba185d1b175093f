// The interface on which `pktread` replays packet files.
#pragma once

#include <memory>
#include <optional>

#include "console/command_table.h"
#include "netif/interface_table.h"
#include "platform/drif/drif.h"
#include "platform/runtime/dynamic_library.h"

namespace velmora {

class CIniFile;

/// Keeps libdrif.so loaded and the command registered. It goes before the table closes.
class PseudoInterface {
 public:
  /// False when `PseudoIf` is not "on" or the reader is missing.
  bool PseudoLoad(const CIniFile& ini);
  void PseudoRegisterCommands(NetifIfEntry& row);

 private:
  bool PseudoLoadDrifFunctions();
  bool PseudoPacketRead(const Words& words, NetifIfEntry& row) const;
  void Replay(drif::Context& file, NetifIfEntry& row, bool timed) const;

  kwrt::IDynamicLibrary reader_{"drif"};
  decltype(pkt_get_info)* open_ = nullptr;
  decltype(pkt_read)* read_ = nullptr;
  decltype(pkt_close)* close_ = nullptr;
  std::optional<CommandTable> command_;
};

/// Adds the row, or returns null when PseudoLoad refuses.
std::unique_ptr<PseudoInterface> NetifAddPseudoIf(InterfaceTable& table, const CIniFile& ini);

}  // namespace velmora
