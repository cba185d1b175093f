#pragma once

#include "netif/classify/bounded_map.h"
#include "netif/classify/classifier.h"

namespace velmora {

/// Sun RPC on the portmapper's port. It follows GETPORT calls and their replies (RFC 1831,
/// RFC 1833) to learn the ports of the programs that are its leaves.
class CRpcClassifier final : public CClassifier {
 public:
  static constexpr size_t kMaxPendingCalls = 1024;

  CRpcClassifier(ClassifierContext& context, PDIR_ENTRY_T& transport,
                 const WildcardTemplate& shape);
  void Classify(KW_PACKET_T& packet, size_t offset) override;

  PDIR_ENTRY_T& GetPDirEntry() { return entry_; }

 private:
  void OnCall(uint32_t transaction, kwrt::ByteReader call);
  void OnReply(uint32_t transaction, kwrt::ByteReader reply);

  CPortMapper& port_mapper_;
  // The program that each transaction asked for; null once its leaf is gone.
  BoundedMap<uint32_t, PDIR_ENTRY_T*, kMaxPendingCalls> pending_calls_;
};

}  // namespace velmora
