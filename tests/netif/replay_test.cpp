// `pktread`, and how frames reach the packet clients.

#include <chrono>
#include <stdexcept>

#include "tests/netif/fixture.h"

namespace velmora::testing {
namespace {

using Replaying = NetifTest;

constexpr char kSpecific[] = "ether2.ip.tcp.telnet";
constexpr char kAny[] = "wildcard.ip.tcp.telnet";

const std::string kTelnetFrame = TcpFrame(1023, 23);

TEST_F(Replaying, AModuleFollowsFragmentsAndThePortmapper) {
  agent.Write("agent.cfg", "subagent load test_frames\n");
  Start();
  // Port 700 means nothing until the portmapper's reply, tied to its call by the 7, assigns it to
  // mount; the same UDP frame then gets a longer path. The last fragment carries no ports and
  // takes its path from the first one.
  EXPECT_EQ(Replay({UdpFrame(999, 700), GetPortCall(7, kMountProgram), GetPortReply(7, 700),
                    UdpFrame(999, 700), FirstFragment(700), LastFragment()}),
            "ether2.ip.udp\n"
            "ether2.ip.udp.sunrpc\n"
            "ether2.ip.udp.sunrpc\n"
            "ether2.ip.udp.sunrpc.mount\n"
            "ether2.ip.udp.sunrpc.mount fragment\n"
            "ether2.ip.udp.sunrpc.mount fragment\n");

  // What was learnt about port 700 is forgotten with the boot.
  agent.ColdBoot();
  EXPECT_EQ(Replay({UdpFrame(999, 700)}), "ether2.ip.udp\n");
}

TEST_F(Replaying, AnUnloadedModuleLeavesNoClientAndNoUser) {
  agent.Write("agent.cfg", "subagent load test_frames\n");
  Start();
  Client& other = Listen(NETIF_PATH_ENCAPS);
  // The one-octet frame makes the module unload itself inside its own callback. It still prints
  // "none" for that frame but no longer sees the third, while the other client gets the whole
  // replay.
  const std::string output = Replay({kTelnetFrame, std::string("x"), kTelnetFrame});
  EXPECT_EQ(Count(output, kSpecific), 1);
  EXPECT_EQ(Count(output, "none"), 1);
  EXPECT_EQ(other.paths.size(), 3u);

  // Changing the directory would make the module's OnChange print if it were still registered, so
  // empty output shows that both registrations are gone. After the reload the change is printed
  // before the path, because this older client is called first.
  other.then = [](KW_PACKET_T&) { KWPDirActivate(FindEntry(kTelnet)); };
  EXPECT_EQ(Replay({kTelnetFrame}), "");
  Agent::Run("subagent load test_frames");
  EXPECT_EQ(Replay({kTelnetFrame}), "change 0 wildcard.ip.tcp.telnet\nether2.ip.tcp.telnet\n");
}

TEST_F(Replaying, ModeAndFilterChooseThePaths) {
  using Paths = std::vector<std::string>;
  // The column hidden holds for the first pass and shown for the second, under
  // ProtocolDirMode=encaps. An empty path stands for the frame cut to 13 octets, one short of an
  // Ethernet header. A filter matches as a prefix: {kEther2, 0x800} takes the telnet path, whereas
  // 17 in place of 6, or a further 0 behind 23, matches nothing.
  const struct {
    int mode;
    std::vector<unsigned> filter;
    Paths hidden;
    Paths shown;
  } cases[] = {
      {NETIF_PATH_ENCAPS, {}, {kSpecific, ""}, {kSpecific, ""}},
      {NETIF_PATH_WILDCARD, {}, {kAny, ""}, {kAny, ""}},
      {NETIF_PATH_VIEW, {}, {kAny, ""}, {kSpecific, kAny, "", ""}},
      {NETIF_PATH_VIEW, {kEther2, 0x800}, {}, {kSpecific}},
      {NETIF_PATH_WILDCARD, {kWildcard, 0x800, 6, 23}, {kAny}, {kAny}},
      {NETIF_PATH_WILDCARD, {kWildcard, 0x800, 17}, {}, {}},
      {NETIF_PATH_ENCAPS, {kEther2, 0x800, 6, 23, 0}, {}, {}},
      {4, {}, {}, {}},
  };
  Start();
  for (const bool encaps : {false, true}) {
    for (const auto& c : cases) Listen(c.mode, c.filter);
    Replay({kTelnetFrame, kTelnetFrame.substr(0, 13)});
    unsigned id = 0;
    for (const Client& client : clients) {
      // Here id is still the index of the case; the next line raises it to the client's
      // identifier, which starts at 1. The client with mode 4 gets an identifier too, though no
      // frames.
      EXPECT_EQ(client.paths, encaps ? cases[id].shown : cases[id].hidden) << id;
      EXPECT_EQ(client.id, ++id);
    }
    agent.Append("init.cfg", "ProtocolDirMode=encaps\n");
    // The new mode needs a boot, which also ends the registrations; the next pass therefore starts
    // with an empty list and identifiers from 1.
    agent.ColdBoot();
    clients.clear();
  }
}

TEST_F(Replaying, FragmentsGoOnlyWhereTheyAreWantedAndCounted) {
  agent.Write("pdir.cfg", Leaf(kDomain, "domain", true) + Leaf({kWildcard, 0x800, 17, 69}, "tftp"));
  Start();
  Client& wanting = Listen(NETIF_PATH_WILDCARD, {}, true);
  Client& other = Listen(NETIF_PATH_WILDCARD);
  // Two frames arrive, the first and last fragment for port 53. Port 69 belongs to an entry made
  // without the flag that domain has, and LastFragment(2) follows no first fragment of its own.
  Replay({FirstFragment(69), LastFragment(), FirstFragment(53), LastFragment(), LastFragment(2)});
  EXPECT_THAT(wanting.paths, ElementsAre("wildcard.ip.udp.domain", "wildcard.ip.udp.domain"));
  EXPECT_THAT(other.paths, IsEmpty());
}

TEST_F(Replaying, ACallbackMayRegisterDeregisterAndThrow) {
  Start();
  Client& first = Listen(NETIF_PATH_ENCAPS);
  Client& second = Listen(NETIF_PATH_ENCAPS);
  Client& third = Listen(NETIF_PATH_ENCAPS);
  // The first client changes the table while a frame is being handed round and then throws. The
  // second must not get even this frame, the third must get it despite the exception, and the
  // hundred new ones start with the next frame. The references also have to survive the growth of
  // clients.
  first.then = [&](KW_PACKET_T&) {
    EXPECT_EQ(KWNetifDeregister(first.id), 1);
    EXPECT_EQ(KWNetifDeregister(second.id), 1);
    for (int i = 0; i < 100; ++i) Listen(NETIF_PATH_ENCAPS);
    throw std::runtime_error("a faulty client");
  };
  Replay({kTelnetFrame, UdpFrame(9, 9)});
  EXPECT_THAT(first.paths, ElementsAre(kSpecific));
  EXPECT_THAT(second.paths, IsEmpty());
  EXPECT_THAT(third.paths, ElementsAre(kSpecific, "ether2.ip.udp"));
  EXPECT_THAT(clients.back().paths, ElementsAre("ether2.ip.udp"));

  Listen(NETIF_PATH_ENCAPS);
  // Deregistering this identifier once more still returns 1, while one that was never given out
  // returns 0.
  EXPECT_EQ(KWNetifDeregister(first.id), 1);
  EXPECT_EQ(KWNetifDeregister(9999), 0);
}

TEST_F(Replaying, ALeafDeletedByAClientLeavesThePacket) {
  Start();
  // entries[3] is the fourth layer, the application. Deleting it during the callback must take it
  // out of the packet at once, so that later clients do not follow a pointer to a deleted entry.
  const auto delete_leaf = [](KW_PACKET_T& packet) {
    KWPDirDelete(packet.entries[3]);
    EXPECT_EQ(packet.layers, 3u);
    EXPECT_EQ(packet.entries[3], nullptr);
  };
  Listen(NETIF_PATH_ENCAPS, {kEther2, 0x800, 6, 23}).then = delete_leaf;
  Listen(NETIF_PATH_WILDCARD, {kWildcard, 0x800, 17, 53}).then = delete_leaf;
  Client& specific = Listen(NETIF_PATH_ENCAPS);
  Client& wildcard = Listen(NETIF_PATH_WILDCARD);
  Replay({kTelnetFrame, UdpFrame(9, 53)});
  // Deleting the telnet leaf under ether2 shortens both paths of the frame, whereas deleting the
  // domain leaf under wildcard leaves the specific path whole.
  EXPECT_THAT(specific.paths, ElementsAre("ether2.ip.tcp", "ether2.ip.udp.domain"));
  EXPECT_THAT(wildcard.paths, ElementsAre("wildcard.ip.tcp", "wildcard.ip.udp"));
}

TEST_F(Replaying, NetifDisableKeepsClientsPending) {
  Start("NetifDisable=true\n");
  Client& client = Listen(NETIF_PATH_ENCAPS);
  Replay({kTelnetFrame});
  EXPECT_EQ(client.id, 1u);
  EXPECT_THAT(client.paths, IsEmpty());
  // The client has a number but was never made active, so there is nothing to deregister.
  EXPECT_EQ(KWNetifDeregister(client.id), 0);
  EXPECT_THAT(agent.Log(), HasSubstr("Netif disabled"));
}

TEST_F(Replaying, ReadsPcapngAndCutsWhatDoesNotFit) {
  Start();
  std::vector<unsigned> lengths;
  Client& client = Listen(NETIF_PATH_ENCAPS);
  client.then = [&](KW_PACKET_T& packet) {
    lengths.insert(lengths.end(), {packet.capLen, packet.wireLen, packet.msec});
  };
  // The length stands before and after the body and counts itself: 12 octets for the type and the
  // two lengths.
  const auto block = [](uint32_t type, const std::string& body) {
    return U32(type) + U32(body.size() + 12) + body + U32(body.size() + 12);
  };
  // The two dots pad the 54 octets of the frame to 56, a multiple of four. The time is in
  // microseconds, so 1234000 becomes 1234 ms.
  EXPECT_EQ(ReadFile(block(0x0A0D0D0A, Hex("1a2b3c4d 0001 0000 ffffffffffffffff")) +
                     block(1, U16(1) + U16(0) + U32(65535)) +
                     block(6, Zeros(8) + U32(1234000) + U32(54) + U32(54) + kTelnetFrame + "..")),
            "");
  Replay({{kTelnetFrame + Zeros(20000), 7}});
  EXPECT_THAT(client.paths, ElementsAre(kSpecific, kSpecific));
  // wireLen is capLen plus 4 in both cases. The second frame has 20054 octets and is cut to 14986,
  // and its wireLen follows the cut length.
  EXPECT_THAT(lengths, ElementsAre(54, 58, 1234, 14986, 14990, 7));
}

TEST_F(Replaying, ReportsFilesThatItCannotRead) {
  Start();
  Client& client = Listen(NETIF_PATH_ENCAPS);
  const auto refusal = [](const std::string& arguments, int error) {
    return "drif_pktgetinfo fails for " + arguments + ".\nErrno= " + std::to_string(error) +
           ". Status =2\n";
  };
  const std::string path = agent.Path("frames.pcap");
  EXPECT_THAT(Agent::Run("pktread"), HasSubstr("pktread <filename> [-r]"));
  EXPECT_EQ(Agent::Run("pktread " + path + " -r"), refusal(path + " -r", ENOENT));
  EXPECT_EQ(ReadFile("no packet file at all, but long enough for one"), refusal(path, EINVAL));
  EXPECT_EQ(ReadFile(PcapFile({kTelnetFrame}, 6)), refusal(path, EPROTONOSUPPORT));
  EXPECT_THAT(client.paths, IsEmpty());

  const std::string two = PcapFile({kTelnetFrame, kTelnetFrame});
  // With the last octet missing, the first frame is still delivered and the error comes only at
  // the second.
  EXPECT_EQ(ReadFile(two.substr(0, two.size() - 1)), "Errno= 5. Status =2\n");
  EXPECT_EQ(client.paths.size(), 1u);
}

TEST_F(Replaying, KeepsTheRecordedGapsOnRequest) {
  Start();
  // The gaps are 10 ms, 50 ms and a step backwards. Only the 50 is slept, so the log has one
  // entry.
  const std::string file = PcapFile(
      {{kTelnetFrame, 9000}, {kTelnetFrame, 9010}, {kTelnetFrame, 9060}, {kTelnetFrame, 1}});
  ReadFile(file);
  EXPECT_EQ(Count(agent.Log(), "Pktread sleeping"), 0);

  const auto start = std::chrono::steady_clock::now();
  ReadFile(file, " -R");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(Count(agent.Log(), "Pktread sleeping"), 1);
  EXPECT_THAT(agent.Log(), HasSubstr("Pktread sleeping for 50\n"));
}

}  // namespace
}  // namespace velmora::testing
