// The classifier tree of a boot cycle, with the leaves that pdir.cfg and the modules hang on it.
#pragma once

#include <span>
#include <string>

#include "netif/classify/link.h"
#include "netif/directory/cycle_instance.h"

namespace velmora {

/// Building it fills the protocol directory, which must therefore be destroyed with it.
class CPacketClassifier : public CycleInstance<CPacketClassifier> {
 public:
  /// While it lives, a leaf that is removed also leaves the end of the packet's path. A client may
  /// replay frames itself, so these nest.
  class PathGuard {
   public:
    PathGuard(CPacketClassifier& classifier, KW_PACKET_T& packet)
        : classifier_(classifier), packet_(packet), outer_(classifier.innermost_) {
      classifier_.innermost_ = this;
    }
    ~PathGuard() { classifier_.innermost_ = outer_; }
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;

   private:
    friend CPacketClassifier;
    CPacketClassifier& classifier_;
    KW_PACKET_T& packet_;
    PathGuard* outer_;
  };

  CPacketClassifier();

  /// Destroys the directory and its users too.
  static void Destroy();

  /// Reads pdir.cfg and numbers the directory.
  void Init(bool show_encaps);
  /// Writes pdir.cfg, after Init. False when that failed, or would lose leaves that could not be
  /// read.
  bool SaveState() const;

  /// `arcs` are a row's index. Null when they are malformed or the leaf manager refuses them.
  PDIR_ENTRY_T* AddProtocol(std::span<const unsigned> arcs, const char* name);
  bool RemoveProtocol(kwrt::Bytes index);

  /// Fills in the path and the addresses. `packet` has its interface, its frame, its up time and
  /// room for KW_PACKET_MAXLAYERS protocol numbers.
  void Classify(KW_PACKET_T& packet);

 private:
  void ParseLeafFile(const std::string& path);
  void CutGuardedPaths(const PDIR_ENTRY_T& leaf);

  ClassifierContext context_;
  CLlcClassifier llc_{context_};
  CEtherClassifier ethernet_{context_, llc_};
  CTrClassifier token_ring_{llc_};
  PathGuard* innermost_ = nullptr;
  std::string unreadable_path_;
};

}  // namespace velmora
