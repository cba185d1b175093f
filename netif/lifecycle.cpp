/*
 * Opens and closes the interface layer for each boot cycle, mostly under the MIB lock. NetifOpen
 * builds the directory, reads the modes and fills the interface table; NetifTerminate ends the
 * captures, and NetifClose then takes everything down. Some of these functions call others that
 * take the lock again, so it has to be one that nests.
 */
#include "netif/lifecycle.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "foundation/ini_file.h"
#include "netif/classify/packet_classifier.h"
#include "netif/directory/users.h"
#include "netif/host_interfaces.h"
#include "netif/interface_table.h"
#include "netif/modes.h"
#include "netif/pseudo_interface.h"
#include "platform/runtime/immortal.h"

namespace {

using velmora::CPacketClassifier;
using velmora::Interfaces;
using velmora::MibLock;

/// The console commands of an open layer.
struct Commands {
  std::optional<velmora::CommandTable> receive_mode;
  std::unique_ptr<velmora::PseudoInterface> replay;
};

Commands& CycleCommands() { return kwrt::Immortal<Commands>(); }

// The console command doubles as the mark of an open layer: NetifOpen creates it and NetifClose
// resets it.
bool IsOpen() { return CycleCommands().receive_mode.has_value(); }

bool ShowsEncaps(const velmora::CIniFile& ini) {
  int mode = 0;
  ini.GetValue("ProtocolDirMode", mode, {{"encaps", 1}, {"wildcard", 0}});
  return mode != 0;
}

}  // namespace

void NetifInit() {
  MibLock lock;
  Interfaces().Close();
}

void NetifOpen(velmora::CIniFile* ini) {
  MibLock lock;
  const bool disabled = ini->ValueOr("NetifDisable", false);
  if (disabled) KWLog(KW_LOG_INFO, "Netif disabled");
  // This comes first because LoadModes may change the status of directory entries, and the rows
  // bind references to the classifier and directory as they are built.
  CPacketClassifier::GetInstance().Init(ShowsEncaps(*ini));
  velmora::LoadModes(*ini);
  CycleCommands().receive_mode.emplace(std::vector{velmora::ReceiveModeCommand()});

  Interfaces().Open(disabled);
  velmora::AddHostInterfaces(Interfaces());
  CycleCommands().replay = velmora::NetifAddPseudoIf(Interfaces(), *ini);
}

void NetifTerminate() {
  // Locals are destroyed in reverse order, so this must be declared above the lock. The other way
  // round, joining could wait for a thread that itself waits for the lock.
  std::vector<std::unique_ptr<velmora::CaptureThread>> captures;  // Joined once the lock is free.
  MibLock lock;
  captures = Interfaces().StopCaptures();
}

void NetifClose() {
  MibLock lock;
  CycleCommands().receive_mode.reset();
  KWLog(KW_LOG_DEBUG, "Netif closing");
  CycleCommands().replay.reset();
  Interfaces().Close();
  KWLog(KW_LOG_DEBUG, "destroying PCL");
  // The rows refer to the classifier, so it goes after them.
  CPacketClassifier::Destroy();
  KWLog(KW_LOG_DEBUG, "Netif closed");
}

void NetifShutdown() {
  NetifTerminate();
  MibLock lock;
  if (IsOpen()) NetifClose();
  CPacketClassifier::Destroy();
}

void NetifRemoveOwnedBy(const velmora::CSubAgent* module) {
  for (velmora::NetifIfEntry& row : Interfaces().Rows()) row.Clients().RemoveOwnedBy(module);
  // Existing avoids making a user list just to remove from it.
  if (auto* const users = velmora::CPDirUsers::Existing()) users->RemoveUsersOf(module);
}

std::vector<std::string> NetifConfigSave(FILE* /*script*/) {
  MibLock lock;
  // A closed layer has read neither file, so what they hold is the truth.
  if (!IsOpen()) return {};
  velmora::CIniFile& settings = velmora::master->GetIniFile();
  std::vector<std::string> failures;
  // A failure here does not keep the directory from being saved, so the result can name both.
  if (!velmora::SaveReceiveMode(settings)) failures.push_back(settings.LastFailure());
  if (!CPacketClassifier::GetInstance().SaveState()) {
    failures.push_back("Failed to write " +
                       settings.ValueOr<std::string>("ProtocolDirCfg", "pdir.cfg"));
  }
  return failures;
}
