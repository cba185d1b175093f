// What the boot loop asks of the interface layer:
//
//   NetifInit  { NetifOpen  NetifTerminate  NetifClose }...  NetifShutdown
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <velmora/netif.h>

namespace velmora {
class CIniFile;
class CSubAgent;
}  // namespace velmora

void NetifInit();

/// Builds the protocol directory and finds the interfaces.
void NetifOpen(velmora::CIniFile* ini);

/// Ends every capture, and lets none start until the next NetifOpen. It waits for threads that take
/// the MIB lock, so the caller must not hold it.
void NetifTerminate();

/// Drops the interfaces, their clients and the directory. NetifTerminate must have come first.
void NetifClose();

/// Frees what was made, or left open, since the last NetifClose. The console must still exist.
void NetifShutdown();

/// Drops the packet clients and directory users that a module left behind. Needs the MIB lock.
void NetifRemoveOwnedBy(const velmora::CSubAgent* module);

/// Captures run on while the agent is suspended.
inline void NetifSuspend() {}
inline void NetifResume() {}

/// Saves `NetifIfMode` and pdir.cfg; `script` gets no line. Says what could not be written, as
/// "Failed to write pdir.cfg".
std::vector<std::string> NetifConfigSave(FILE* script);

/// Returns the previous mode. Both are safe on any thread.
PCAP_FILTER_ENUM_T NetifSetPromisc(PCAP_FILTER_ENUM_T mode);
PCAP_FILTER_ENUM_T NetifGetPromisc();
