#include "netif/classify/packet_classifier.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "foundation/ini_file.h"
#include "netif/directory/directory.h"
#include "netif/directory/leaf_file.h"
#include "netif/directory/users.h"
#include "platform/runtime/file.h"

namespace velmora {
namespace {

// A leaf always has a parent.
constexpr size_t kShortestLeafIndex = IndexLength(2);

bool CheckPid(std::span<const unsigned> arcs) {
  if (arcs.size() < kShortestLeafIndex) return false;
  const size_t layers = LayersOfIndex(arcs.size());
  const size_t identifier_length = kOctetsPerLayer * layers;
  return arcs.size() == IndexLength(layers) && arcs[0] == identifier_length &&
         arcs[identifier_length + 1] == layers &&
         std::all_of(arcs.begin(), arcs.end(), [](unsigned arc) { return arc <= UINT8_MAX; });
}

std::string LeafFilePath() {
  return master->MakeConfigPath(
      master->GetIniFile().ValueOr<std::string>("ProtocolDirCfg", "pdir.cfg"));
}

}  // namespace

CPacketClassifier::CPacketClassifier() {
  context_.leaves.OnRemoval([this](const PDIR_ENTRY_T& leaf) { CutGuardedPaths(leaf); });
}

void CPacketClassifier::Destroy() {
  CycleInstance::Destroy();
  ProtocolDirectory::Destroy();
  CPDirUsers::Destroy();
}

void CPacketClassifier::Init(bool show_encaps) {
  ParseLeafFile(LeafFilePath());
  ProtocolDirectory& directory = ProtocolDirectory::GetInstance();
  directory.Init();
  directory.ShowEncaps(show_encaps);
}

void CPacketClassifier::ParseLeafFile(const std::string& path) {
  if (const auto text = kwrt::ReadFile(path)) {
    ParseLeafLines(*text, [this](std::span<const unsigned> arcs, const char* name) {
      return AddProtocol(arcs, name) != nullptr;
    });
  } else if (errno != ENOENT) {
    unreadable_path_ = path;
    KWLog(KW_LOG_WARNING, "Cannot read %s", path.c_str());
  }
}

bool CPacketClassifier::SaveState() const {
  std::string text;
  for (const PDIR_ENTRY_T* leaf : context_.leaves.ConfiguredLeaves()) text += FormatLeafLine(*leaf);
  const std::string path = LeafFilePath();
  if (path != unreadable_path_ && kwrt::ReplaceFile(path, text)) return true;
  KWLog(KW_LOG_WARNING, "Cannot save %s", path.c_str());
  return false;
}

PDIR_ENTRY_T* CPacketClassifier::AddProtocol(std::span<const unsigned> arcs, const char* name) {
  if (!CheckPid(arcs)) return nullptr;
  const std::vector<uint8_t> index(arcs.begin(), arcs.end());
  PDIR_ENTRY_T* const leaf =
      context_.leaves.AddLeaf(ProtocolIndex(index), name != nullptr ? name : "unknown");
  if (leaf != nullptr) CPDirUsers::GetInstance().OnChange(PDIR_USER_ADDED, leaf);
  return leaf;
}

bool CPacketClassifier::RemoveProtocol(kwrt::Bytes index) {
  return index.size() >= kShortestLeafIndex &&
         index.size() == IndexLength(LayersOfIndex(index.size())) &&
         context_.leaves.RemoveLeaf(ProtocolIndex(index));
}

void CPacketClassifier::Classify(KW_PACKET_T& packet) {
  packet.layers = 0;
  packet.nlLayer = -1;
  const int type = packet.info->ifType;
  if (type == NETIF_TYPE_ETHERNET || type == NETIF_TYPE_ISO88023) ethernet_.Classify(packet, 0);
  if (type == NETIF_TYPE_TOKEN_RING) token_ring_.Classify(packet, 0);
}

void CPacketClassifier::CutGuardedPaths(const PDIR_ENTRY_T& leaf) {
  for (const PathGuard* guard = innermost_; guard != nullptr; guard = guard->outer_) {
    KW_PACKET_T& packet = guard->packet_;
    if (packet.layers == 0) continue;
    PDIR_ENTRY_T*& last = packet.entries[packet.layers - 1];
    if (last != &leaf && last != leaf.wildcard) continue;
    last = nullptr;
    --packet.layers;
  }
}

}  // namespace velmora
