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
  /// Adds the row. Null when `PseudoIf` is not "on" or the reader is missing.
  static std::unique_ptr<PseudoInterface> Add(InterfaceTable& table, const CIniFile& ini);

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

}  // namespace velmora
