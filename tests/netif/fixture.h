// An agent with the pseudo interface and a few leaves, and packet clients for it.
#pragma once

#include <functional>
#include <list>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <velmora/master_agent.h>
#include <velmora/netif.h>

#include "tests/netif/frames.h"
#include "tests/support/agent.h"

namespace velmora::testing {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

inline constexpr uint32_t kMountProgram = 100005;
inline const std::vector<uint32_t> kTelnet = {kWildcard, 0x800, 6, 23};
inline const std::vector<uint32_t> kDomain = {kWildcard, 0x800, 17, 53};
// Five layers, the innermost being an RPC program number below port 111, so its index has 27 arcs.
inline const std::vector<uint32_t> kMount = {kWildcard, 0x800, 17, 111, kMountProgram};

/// The innermost protocol's description, which names every layer.
inline std::string PathOf(const KW_PACKET_T& packet) {
  // A packet may have no layers at all; without the test the subtraction would index outside the
  // array.
  return packet.layers > 0 ? packet.entries[packet.layers - 1]->descr : "";
}

inline COctetString KeyOf(const std::vector<unsigned>& index) {
  COctetString key;
  key.Set(index.data(), static_cast<int>(index.size()));
  return key;
}

// The fragment parameter is part of the key. A leaf written with it, as domain is in Start, is
// found only when it is given here too.
inline PDIR_ENTRY_T* FindEntry(const std::vector<uint32_t>& layers, bool counts_fragments = false) {
  return KWPDirGetTable()->Find(KeyOf(Index(layers, counts_fragments)));
}

// Returns null when the index is refused. A new leaf is called "unknown" until it is given a
// description.
inline PDIR_ENTRY_T* CreateLeaf(const std::vector<unsigned>& index) {
  return KWPDirCreateProto(index.data(), static_cast<int>(index.size()));
}

// Records the path of each packet it receives, then runs `then` if a test has set it. The object's
// address is the callback argument, so it must not move while registered.
struct Client {
  static void Receive(KW_PACKET_T* packet, void* arg) {
    auto& client = *static_cast<Client*>(arg);
    client.paths.push_back(PathOf(*packet));
    if (client.then) client.then(*packet);
  }

  std::vector<unsigned> filter;
  unsigned id = 0;
  std::vector<std::string> paths;
  std::function<void(KW_PACKET_T&)> then;
};

class NetifTest : public ::testing::Test {
 protected:
  /// domain and mount count fragments.
  void Start(const std::string& settings = "") {
    // Settings follow on lines of their own, so each must end in a newline. Both files have to be
    // in place before the agent starts.
    agent.Append("init.cfg", "PseudoIf=On\n" + settings);
    if (!agent.Has("pdir.cfg")) {
      agent.Write("pdir.cfg", Leaf(kTelnet, "telnet") + Leaf(kDomain, "domain", true) +
                                  Leaf(kMount, "mount", true));
    }
    agent.Start();
  }

  /// Null when there is none.
  static KW_NETIF_INFO_T* Device(const std::string& name) {
    std::pair<std::string, KW_NETIF_INFO_T*> search(name, nullptr);
    // Name and result travel through the single void pointer as a pair. The visitor returns 1
    // until a name matches and 0 once it has.
    const auto visit = [](KW_NETIF_INFO_T* info, void* arg) -> int {
      auto& [wanted, found] = *static_cast<decltype(search)*>(arg);
      if (wanted == info->device) found = info;
      return found == nullptr;
    };
    KWNetifForEachIf(visit, &search);
    return search.second;
  }

  Client& Listen(int mode, std::vector<unsigned> filter = {}, bool fragments = false,
                 const std::string& device = "kwi_pse") {
    MibLock lock;
    // The filter moves into the client first, because the record below points into that vector.
    // The named device must exist, as its entry is dereferenced at once.
    Client& client = clients.emplace_back(Client{std::move(filter)});
    const KW_NETIF_FILTER_T record = {client.filter.data(), static_cast<int>(client.filter.size()),
                                      mode};
    client.id =
        KWNetifRegister(Device(device)->ifIndex, &record, Client::Receive, &client, fragments);
    return client;
  }

  /// What `pktread` prints for this file.
  std::string ReadFile(const std::string& content, const std::string& options = "") {
    // Each call overwrites the same file. Options are appended directly to the path and so must
    // begin with a space.
    agent.Write("frames.pcap", content);
    return Agent::Run("pktread " + agent.Path("frames.pcap") + options);
  }

  std::string Replay(const std::vector<TimedFrame>& frames) { return ReadFile(PcapFile(frames)); }

  // A list keeps each client at its address as more are added. Declared before the agent, it is
  // destroyed after it, so registered pointers outlive the agent.
  std::list<Client> clients;
  Agent agent;
};

}  // namespace velmora::testing
