/*
 * Keeps the receive mode and the IP mode in atomics, so they can be read without the MIB lock. The
 * settings, the console command and the public functions all change the same two values.
 */
#include "netif/modes.h"

#include <atomic>
#include <optional>

#include <velmora/console.h>
#include <velmora/master_agent.h>
#include <velmora/netif.h>

#include "foundation/ini_file.h"
#include "netif/classify/protocols.h"
#include "netif/lifecycle.h"

namespace velmora {
namespace {

std::atomic<PCAP_FILTER_ENUM_T> receive_mode = NETIF_MODE_PROMISCUOUS;
std::atomic<int> ip_mode = NETIF_IP_MODE_ALL;

CEnum ModeNames() {
  return {{"promiscuous", NETIF_MODE_PROMISCUOUS},
          {"local", NETIF_MODE_LOCAL},
          {"directed", NETIF_MODE_DIRECTED}};
}

const char* Announcement(PCAP_FILTER_ENUM_T mode) {
  switch (mode) {
    case NETIF_MODE_PROMISCUOUS:
      return "Receive mode set to promiscuous\n";
    case NETIF_MODE_LOCAL:
      return "Receive mode set to local\n";
    case NETIF_MODE_DIRECTED:
      return "Receive mode set to directed\n";
    default:
      return "ERROR: unknown receive mode\n";
  }
}

bool SetReceiveMode(const Words& words) {
  if (!words.empty()) {
    int mode = 0;
    // An unknown word returns false and leaves the mode as it was. With no word at all the current
    // mode is only printed.
    if (!ModeNames().GetValue(words[0], mode)) return false;
    receive_mode = mode;
  }
  KWConsolePrint("%s", Announcement(receive_mode));
  return true;
}

}  // namespace

void LoadModes(const CIniFile& ini) {
  int mode = NETIF_MODE_PROMISCUOUS;
  ini.GetValue("NetifIfMode", mode, ModeNames());
  receive_mode = mode;
  ip_mode = NETIF_IP_MODE_ALL;
  // This comes after the receive mode is set, because KWSetIpMode replaces that mode when its
  // value is also a receive mode.
  if (ini.GetValue("NetifIpMode", mode, ModeNames())) KWSetIpMode(mode);
}

bool SaveReceiveMode(CIniFile& ini) {
  // NetifSetPromisc accepts any value, and one without a name leaves the setting as it was.
  if (std::string name; ModeNames().GetName(receive_mode, name)) ini.SetValue("NetifIfMode", name);
  return ini.SaveValue("NetifIfMode");
}

Command ReceiveModeCommand() {
  return {"set recvmode", "Set the packet reception mode of the agent.",
          "set recvmode [promiscuous | local | directed]", SetReceiveMode};
}

}  // namespace velmora

PCAP_FILTER_ENUM_T NetifSetPromisc(PCAP_FILTER_ENUM_T mode) {
  // One atomic step, so of two threads that set the mode at once, the second gets the first one's
  // value back.
  return velmora::receive_mode.exchange(mode);
}

PCAP_FILTER_ENUM_T NetifGetPromisc() { return velmora::receive_mode; }

int KWSetIpMode(int mode) {
  // The optional makes the lock conditional and still holds it until the function returns.
  std::optional<velmora::MibLock> lock;
  if (velmora::master != nullptr) lock.emplace();
  for (PDIR_ENTRY_T* network = KWPDirFindFirstNetProto(0); network != nullptr;
       network = KWPDirFindFirstNetProto(network->localIndex + 1)) {
    // In any mode but NETIF_IP_MODE_ALL, only the network entries for ETHER_IP stay active.
    const bool in_service = mode == NETIF_IP_MODE_ALL || network->protocol == velmora::ETHER_IP;
    network->status = in_service ? PDIR_STATUS_ACTIVE : PDIR_STATUS_NOT_IN_SERVICE;
  }
  if (mode >= NETIF_MODE_PROMISCUOUS && mode <= NETIF_MODE_DIRECTED) NetifSetPromisc(mode);
  // Returns the new mode, whereas NetifSetPromisc returns the previous one.
  return velmora::ip_mode = mode;
}

int KWGetIpMode() { return velmora::ip_mode; }
