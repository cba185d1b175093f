// Runs a sequence of frames, and of leaves that come and go, through a fresh classifier tree.
//
// The input is a series of records: an action, a length, and that many octets.

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <velmora/master_agent.h>

#include "netif/classify/packet_classifier.h"
#include "netif/directory/directory.h"
#include "netif/interface.h"
#include "tests/netif/frames.h"
#include "tests/support/agent.h"

namespace {

using namespace velmora;
using namespace velmora::testing;

// Sets up a fixed group of leaves, then lets each record either deliver a frame to a short-lived
// interface or create or remove a protocol in the directory. Clients on that interface inspect the
// packet they are handed and abort when its layers, offsets and directory entries disagree. The
// agent outlives the inputs, the classifier does not, and one MibLock is held from AddLeaves to
// Destroy.
enum Action { kEthernet, kTokenRing, kDeletingClient, kCreate, kRemove, kActions };

void Require(bool condition) {
  if (!condition) std::abort();
}

void AddLeaves() {
  const std::vector<uint32_t> leaves[] = {{kWildcard, 0x806},
                                          {kAnyLlc, 0x42},
                                          {kAnyLlc, 0xF0, 0x0A},
                                          {kWildcard, 0x800, 1},
                                          {kWildcard, 0x800, 6, 23},
                                          {kWildcard, 0x800, 17, 53},
                                          {kWildcard, 0x8137, 4},
                                          {kWildcard, 0xBAD, 1, 7},
                                          {kWildcard, 0xBAD, 2, 7},
                                          {kWildcard, 0x800, 6, 111, 100003},
                                          {kWildcard, 0x800, 17, 111, 100005}};
  for (const auto& leaf : leaves) {
    CPacketClassifier::GetInstance().AddProtocol(Index(leaf, true), "leaf");
  }
  ProtocolDirectory::GetInstance().Init();
}

void Check(KW_PACKET_T* packet, void* /*arg*/) {
  // The cast keeps the comparison signed, so that a negative nlLayer passes; with no layers at
  // all, only a negative one does.
  Require(packet->layers <= 5 && packet->nlLayer < static_cast<int>(packet->layers));
  for (unsigned layer = 0; layer < packet->layers; ++layer) {
    const PDIR_ENTRY_T& entry = *packet->entries[layer];
    // An offset equal to capLen is allowed: that layer starts just where the captured octets end.
    Require(packet->offsets[layer] <= packet->capLen && packet->protocols[layer] == entry.protocol);
    // The entries form one chain: the first has no parent, and each later one is the child of the
    // entry before it.
    Require(entry.parent == (layer > 0 ? packet->entries[layer - 1] : nullptr));
    Require(entry.status != PDIR_STATUS_DESTROYED);
  }
  if (packet->macLen > 0) {
    // Both addresses have length macLen, so if the later one ends within the captured octets, the
    // earlier one does too.
    Require(std::max(packet->srcMac, packet->dstMac) + packet->macLen <=
            packet->data + packet->capLen);
  }
}

void DeleteLeaf(KW_PACKET_T* packet, void* /*arg*/) {
  // The test for layers comes first, since layers - 1 would index out of range for a packet
  // without any.
  if (packet->layers > 0 && packet->entries[packet->layers - 1]->leaf != 0) {
    KWPDirDelete(packet->entries[packet->layers - 1]);
  }
}

void Receive(const std::vector<uint8_t>& frame, int if_type, KW_NETIF_CALLBACK_T first_client) {
  NetifIfEntry row({.index = 1, .type = if_type}, 0);
  row.Clients().Add({1, {nullptr, 0, NETIF_PATH_ENCAPS}, first_client, nullptr, nullptr, true});
  row.Clients().Add({2, {nullptr, 0, NETIF_PATH_ENCAPS}, Check, nullptr, nullptr, true});
  row.Clients().Add({3, {nullptr, 0, NETIF_PATH_WILDCARD}, Check, nullptr, nullptr, true});
  const auto length = static_cast<unsigned>(frame.size());
  row.NetifOnReceive({{}, length, length}, frame.data());
}

void Perform(int action, const std::vector<uint8_t>& octets) {
  // Each octet becomes one arc, so octets 08 00 create the arcs 8 and 0, not the single arc 0x800.
  const std::vector<unsigned> arcs(octets.begin(), octets.end());
  const auto count = static_cast<int>(octets.size());
  if (action == kEthernet) Receive(octets, NETIF_TYPE_ETHERNET, Check);
  if (action == kTokenRing) Receive(octets, NETIF_TYPE_TOKEN_RING, Check);
  if (action == kDeletingClient) Receive(octets, NETIF_TYPE_ETHERNET, DeleteLeaf);
  if (action == kCreate) KWPDirCreateProto(arcs.data(), count);
  if (action == kRemove) KWPDirRemoveProto(octets.data(), count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Agent agent;
  agent.Create();

  MibLock lock;
  AddLeaves();
  // A length octet of 3 moves the reader on by 5, past the two header octets and the frame.
  for (kwrt::ByteReader input({data, size}); input.Has(2); input = input.From(2 + input.U8(1))) {
    // A block of its own, so that a read beyond the frame is caught.
    const kwrt::Bytes octets = input.From(2).First(input.U8(1)).Span();
    // The remainder makes every octet a valid action: 8 % 5 is 3, kCreate.
    Perform(input.U8(0) % kActions, {octets.begin(), octets.end()});
  }
  CPacketClassifier::Destroy();
  return 0;
}
