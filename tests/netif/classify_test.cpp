// The classifiers, on interfaces of any type and with any clock.

#include "netif/classify/packet_classifier.h"
#include "netif/interface.h"
#include "platform/runtime/text.h"
#include "tests/netif/fixture.h"

namespace velmora::testing {
namespace {

constexpr uint32_t kAnyLlcBase = 0x01000002;

std::string Xns(unsigned type) {
  return Hex("ffff 001e 00") + U8(type) +
         Hex("d0d1d2d3d4d5d6d7d8d9 0451 50515253545556575859 4003");
}

std::string Vines(unsigned type, const std::string& payload) {
  return Hex("ffff 0000 00") + U8(type) + Hex("d0d1d2d3d4d5 505152535455") + payload;
}

std::string Ring(std::string_view header, const std::string& payload = "") {
  return Hex(header) + payload;
}

/// "ether2.ip 1/800 @0/14", after checking that the record holds together.
std::string Describe(const KW_PACKET_T& packet) {
  std::string numbers, offsets;
  for (unsigned layer = 0; layer < packet.layers; ++layer) {
    const PDIR_ENTRY_T& entry = *packet.entries[layer];
    EXPECT_EQ(entry.layers, layer + 1);
    EXPECT_EQ(entry.parent, layer > 0 ? packet.entries[layer - 1] : nullptr);
    EXPECT_EQ(entry.protocol, packet.protocols[layer]);
    EXPECT_LE(packet.offsets[layer], packet.capLen);
    numbers += kwrt::Format(layer > 0 ? "/%x" : " %x", packet.protocols[layer]);
    offsets += kwrt::Format(layer > 0 ? "/%u" : " @%u", packet.offsets[layer]);
  }
  return PathOf(packet) + numbers + offsets;
}

std::string Pair(const unsigned char* source, const unsigned char* destination, size_t length) {
  std::string text = kwrt::ToHex(kwrt::AsText({source, length})) + ">" +
                     kwrt::ToHex(kwrt::AsText({destination, length}));
  std::erase(text, ' ');
  return text;
}

struct Seen {
  std::string specific;
  std::string wildcard;
  std::string link;
  std::string network;
  KW_PACKET_T record;
};

class Classify : public NetifTest {
 protected:
  void Start(const std::string& settings = "") {
    agent.Write("pdir.cfg",
                Leaf({kWildcard, 0x806}, "arp") + Leaf({kWildcard, 1501}, "low") +
                    Leaf({kAnyLlcBase, 0x42}, "stp") + Leaf({0x01000003, 0x806}, "snaparp") +
                    Leaf({kWildcard, 0x800, 1}, "icmp") + Leaf(kTelnet, "telnet") +
                    Leaf({kWildcard, 0x800, 6, 80}, "http") + Leaf(kDomain, "domain") +
                    Leaf(kMount, "mount") + Leaf({kWildcard, 0x800, 6, 111, 100003}, "nfs") +
                    Leaf({kWildcard, 0x8137, 4}, "pep") + Leaf({kWildcard, 0x600, 5}, "spp") +
                    Leaf({kWildcard, 0xBAD, 4}, "varp") + Leaf({kWildcard, 0xBAD, 1, 7}, "port7") +
                    Leaf({kWildcard, 0xBAD, 2, 7}, "port7") +
                    Leaf({kAnyLlcBase, 0xF0, 0x0A}, "query"));
    NetifTest::Start(settings);
  }

  /// The frame lies in a block of exactly its size, so that a sanitizer sees any read beyond it.
  static Seen Receive(const std::string& frame, int if_type = NETIF_TYPE_ETHERNET) {
    const auto specific = [](KW_PACKET_T* packet, void* arg) {
      Seen& seen = *static_cast<Seen*>(arg);
      seen.specific = Describe(*packet);
      seen.record = *packet;
      if (packet->macLen > 0) seen.link = Pair(packet->srcMac, packet->dstMac, packet->macLen);
      if (packet->nlLayer >= 0) {
        seen.network = std::to_string(packet->nlLayer) + ":" +
                       Pair(packet->srcNet, packet->dstNet, packet->netAddrLen);
      }
    };
    const auto wildcard = [](KW_PACKET_T* packet, void* arg) {
      static_cast<Seen*>(arg)->wildcard = Describe(*packet);
    };
    Seen seen{"not delivered"};
    MibLock lock;
    NetifIfEntry row({.index = 1, .type = if_type}, 0);
    row.Clients().Add({1, {nullptr, 0, NETIF_PATH_ENCAPS}, specific, &seen});
    row.Clients().Add({2, {nullptr, 0, NETIF_PATH_WILDCARD}, wildcard, &seen});
    const std::vector<unsigned char> block(frame.begin(), frame.end());
    const auto length = static_cast<unsigned>(block.size());
    row.NetifOnReceive({{4294968, 5000}, length, length + 100}, block.data());
    return seen;
  }

  /// The specific path of a frame that arrives at the up time `now`.
  static std::string Path(const std::string& frame, unsigned now = 0) {
    KW_NETIF_INFO_T info{.ifType = NETIF_TYPE_ETHERNET};
    unsigned protocols[KW_PACKET_MAXLAYERS];
    KW_PACKET_T packet{.info = &info,
                       .data = kwrt::AsBytes(frame).data(),
                       .capLen = static_cast<unsigned>(frame.size()),
                       .protocols = protocols,
                       .upTime = now};
    MibLock lock;
    CPacketClassifier::GetInstance().Classify(packet);
    return Describe(packet);
  }

  static constexpr char kIp[] = "ether2.ip 1/800 @0/14";
  static constexpr char kUdp[] = "ether2.ip.udp 1/800/11 @0/14/34";
  static constexpr char kMounted[] = "ether2.ip.udp.sunrpc.mount 1/800/11/6f/186a5 @0/14/34/42/42";
};

TEST_F(Classify, GivesEveryFrameItsPathsOffsetsAndAddresses) {
  const std::string ip = "1:0a000001>0a000002";
  const std::string xns = "1:50515253545556575859>d0d1d2d3d4d5d6d7d8d9";
  const std::string vines = "1:505152535455>d0d1d2d3d4d5";
  const std::string with_options = Hex("46") + Ip(6, "opts" + Tcp(9, 23, "moredata", 6)).substr(1);
  const struct {
    std::string frame;
    const char* specific;
    const char* wildcard;
    std::string network = "";
    int if_type = NETIF_TYPE_ETHERNET;
  } cases[] = {
      {Ethernet(0x806, "x"), "ether2.arp 1/806 @0/14", "wildcard.arp 1000001/806 @0/14"},
      {Ethernet(0x9000, "x"), "ether2 1 @0", "ether2-wildcard 1000001 @0"},
      {Ethernet(1501, "x"), "ether2.low 1/5dd @0/14", "wildcard.low 1000001/5dd @0/14", "",
       NETIF_TYPE_ISO88023},
      {Ethernet(0x806, "x"), "", "", "", 23},

      {TcpFrame(1023, 23), "ether2.ip.tcp.telnet 1/800/6/17 @0/14/34/54",
       "wildcard.ip.tcp.telnet 1000001/800/6/17 @0/14/34/54", ip},
      {TcpFrame(80, 23), "ether2.ip.tcp.http 1/800/6/50 @0/14/34/54",
       "wildcard.ip.tcp.http 1000001/800/6/50 @0/14/34/54", ip},
      {Ethernet(0x800, with_options), "ether2.ip.tcp.telnet 1/800/6/17 @0/14/38/62",
       "wildcard.ip.tcp.telnet 1000001/800/6/17 @0/14/38/62", ip},
      {TcpFrame(1023, 2049), "ether2.ip.tcp.sunrpc.nfs 1/800/6/6f/186a3 @0/14/34/54/54",
       "wildcard.ip.tcp.sunrpc.nfs 1000001/800/6/6f/186a3 @0/14/34/54/54", ip},
      {UdpFrame(1023, 2049), kUdp, "wildcard.ip.udp 1000001/800/11 @0/14/34", ip},
      {UdpFrame(53, 9, "x"), "ether2.ip.udp.domain 1/800/11/35 @0/14/34/42",
       "wildcard.ip.udp.domain 1000001/800/11/35 @0/14/34/42", ip},
      {GetPortCall(1, kMountProgram), "ether2.ip.udp.sunrpc 1/800/11/6f @0/14/34/42",
       "wildcard.ip.udp.sunrpc 1000001/800/11/6f @0/14/34/42", ip},
      {GetPortReply(2, 700), "ether2.ip.udp.sunrpc 1/800/11/6f @0/14/34/42",
       "wildcard.ip.udp.sunrpc 1000001/800/11/6f @0/14/34/42", ip},
      {Ethernet(0x800, Ip(1, "ping")), "ether2.ip.icmp 1/800/1 @0/14/34",
       "wildcard.ip.icmp 1000001/800/1 @0/14/34", ip},

      // Lengths that run past the capture, or are shorter than the header that holds them.
      {Ethernet(0x800, Hex("4f") + Ip(1, "ping").substr(1)), kIp, "wildcard.ip 1000001/800 @0/14",
       ip},
      {Ethernet(0x800, Hex("44") + Ip(17, Udp(9, 53)).substr(1)), kIp,
       "wildcard.ip 1000001/800 @0/14", ip},
      {Ethernet(0x800, Ip(6, Tcp(9, 23, "", 6))), "ether2.ip.tcp 1/800/6 @0/14/34",
       "wildcard.ip.tcp 1000001/800/6 @0/14/34", ip},
      {Ethernet(0x800, Ip(6, Tcp(9, 23, "payload", 4))), "ether2.ip.tcp 1/800/6 @0/14/34",
       "wildcard.ip.tcp 1000001/800/6 @0/14/34", ip},
      {Llc("f0 f0 03", Hex("2c00 ffef 0a")), "llc.netbios 2/f0 @14/17",
       "wildcard.netbios 1000002/1 @14/17"},
      {Llc("f0 f0 03", Hex("0200 ffef 0a") + Zeros(39)), "llc.netbios 2/f0 @14/17",
       "wildcard.netbios 1000002/1 @14/17"},
      {Ring("10 40 080020000001 880020000002 1f", Zeros(29)), "", "", "", NETIF_TYPE_TOKEN_RING},

      {Snap(0x800, Ip(6, Tcp(9, 23))), "snap.ip.tcp.telnet 3/800/6/17 @17/22/42/62",
       "wildcard.ip.tcp.telnet 1000001/800/6/17 @17/22/42/62", ip},
      {Snap(0x806, "x"), "snap 3 @17", "snap-wildcard 1000003 @17"},
      {Llc("06 06 03", Ip(17, Udp(9, 53))), "llc.ip.udp.domain 2/6/11/35 @14/17/37/45",
       "wildcard.ip.udp.domain 1000001/800/11/35 @14/17/37/45", ip},
      {Llc("00 42 13", "x"), "llc.stp 2/42 @14/17", "wildcard.stp 1000002/42 @14/17"},
      {Llc("42 42 00 00", "x"), "llc.stp 2/42 @14/18", "wildcard.stp 1000002/42 @14/18"},
      {Llc("42 42 77", "x"), "llc.stp 2/42 @14/17", "wildcard.stp 1000002/42 @14/17"},
      {Llc("c2 42 e7 00", "x"), "llc.stp 2/42 @14/18", "wildcard.stp 1000002/42 @14/18"},
      {Llc("42 42 01 00", "x"), "llc 2 @14", "llc-wildcard 1000002 @14"},
      {Llc("f0 f0 03", Hex("2c00 ffef 0a") + Zeros(39)), "llc.netbios.query 2/f0/a @14/17/61",
       "wildcard.netbios.query 1000002/1/a @14/17/61"},
      {Llc("f0 f0 03", Hex("2c00 ffef 08") + Zeros(50)), "llc.netbios 2/f0 @14/17",
       "wildcard.netbios 1000002/1 @14/17"},

      {Ethernet(0x8137, Xns(4)), "ether2.ipx.pep 1/8137/4 @0/14/44",
       "wildcard.ipx.pep 1000001/8137/4 @0/14/44", xns},
      {Ethernet(30, Xns(4)), "wgAssigned.ipx.pep 1/1/4 @0/14/44",
       "wildcard.ipx.pep 1000001/8137/4 @0/14/44", xns},
      {Llc("e0 e0 03", Xns(9)), "llc.ipx 2/e0 @14/17", "wildcard.ipx 1000001/8137 @14/17", xns},
      {Snap(0x8137, Xns(9)), "snap.ipx 3/8137 @17/22", "wildcard.ipx 1000001/8137 @17/22", xns},
      {Ethernet(0x600, Xns(5)), "ether2.idp.spp 1/600/5 @0/14/44",
       "wildcard.idp.spp 1000001/1/5 @0/14/44", xns},
      {Snap(0x600, Xns(4)), "snap.idp 3/600 @17/22", "wildcard.idp 1000001/1 @17/22", xns},

      {Ethernet(0xBAD, Vines(4, "")), "ether2.vines.varp 1/bad/4 @0/14/32",
       "wildcard.vines.varp 1000001/bad/4 @0/14/32", vines},
      {Ethernet(0xBAD, Vines(1, Hex("0001 0007 00 00"))),
       "ether2.vines.vipc.port7 1/bad/1/7 @0/14/32/38",
       "wildcard.vines.vipc.port7 1000001/bad/1/7 @0/14/32/38", vines},
      {Ethernet(0xBAD, Vines(1, Hex("0007 0001 01") + Zeros(11))),
       "ether2.vines.vipc.port7 1/bad/1/7 @0/14/32/48",
       "wildcard.vines.vipc.port7 1000001/bad/1/7 @0/14/32/48", vines},
      {Ethernet(0xBAD, Vines(1, Hex("0007 0001 05"))),
       "ether2.vines.vipc.port7 1/bad/1/7 @0/14/32/32",
       "wildcard.vines.vipc.port7 1000001/bad/1/7 @0/14/32/32", vines},
      {Snap(0xBAD, Vines(2, Hex("0001 0007") + Zeros(12))),
       "snap.vines.vspp.port7 3/bad/2/7 @17/22/40/56",
       "wildcard.vines.vspp.port7 1000001/bad/6/7 @17/22/40/56", vines},

      {Ring("10 40 080020000001 080020000002 42 42 03"), "llc.stp 2/42 @14/17",
       "wildcard.stp 1000002/42 @14/17", "", NETIF_TYPE_TOKEN_RING},
      {Ring("10 40 080020000001 880020000002 c830 000000000000 aa aa 03 000000 0800", Ip(1, "")),
       "snap.ip.icmp 3/800/1 @25/30/50", "wildcard.ip.icmp 1000001/800/1 @25/30/50", ip,
       NETIF_TYPE_TOKEN_RING},
      {Ring("10 05 080020000001 080020000002 42 42 03"), "", "", "", NETIF_TYPE_TOKEN_RING},
      {Ring("10 40 080020000001 880020000002 00 42 42 03 00"), "", "", "", NETIF_TYPE_TOKEN_RING},
  };
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(kwrt::ToHex(c.frame));
    const Seen whole = Receive(c.frame, c.if_type);
    EXPECT_EQ(whole.specific, c.specific);
    EXPECT_EQ(whole.wildcard, c.wildcard);
    EXPECT_EQ(whole.network, c.network);
    if (c.if_type != 23) {
      EXPECT_THAT(whole.link, ::testing::EndsWith("80020000002>080020000001"));
    }

    // A cut frame keeps the outer layers. Until its SNAP header or first IPX octet it is llc.
    for (size_t length = 0; length < c.frame.size(); ++length) {
      const Seen cut = Receive(c.frame.substr(0, length), c.if_type);
      const std::string path = PathOf(cut.record);
      EXPECT_TRUE(whole.specific.starts_with(path) || path == "llc") << length << ": " << path;
      EXPECT_THAT(cut.network, ::testing::AnyOf("", c.network)) << length;
      EXPECT_EQ(cut.link.empty(), length < 14 || c.if_type == 23) << length;
    }
  }
}

TEST_F(Classify, AHeaderCutShortIsTheLastLayer) {
  Start();
  const std::string frame = TcpFrame(1023, 23);
  EXPECT_EQ(Receive(frame.substr(0, 13)).specific, "");
  EXPECT_EQ(Receive(frame.substr(0, 33)).specific, kIp);
  EXPECT_EQ(Receive(frame.substr(0, 33)).record.nlLayer, -1);
  EXPECT_EQ(Receive(frame.substr(0, 34)).record.nlLayer, 1);
  EXPECT_EQ(Receive(frame.substr(0, 53)).specific, "ether2.ip.tcp 1/800/6 @0/14/34");
  EXPECT_EQ(Receive(Snap(0x800, "").substr(0, 21)).specific, "snap 3 @17");
  EXPECT_EQ(Receive(UdpFrame(9, 53, "payload").substr(0, 42)).specific,
            "ether2.ip.udp.domain 1/800/11/35 @0/14/34/42");
}

TEST_F(Classify, SetsAddressClassWireLengthAndTime) {
  const struct {
    int if_type;
    const char* start;
    unsigned address_class;
    unsigned trailer;
  } cases[] = {
      {6, "080020000001", 1, 4},      {6, "ffffffffffff", 2, 4},
      {6, "01005e000001", 4, 4},      {6, "ffffffffff", 0, 4},
      {9, "1040 ffffffffffff", 2, 7}, {9, "1040 c000ffffffff", 2, 7},
      {9, "1040 c00000000080", 0, 7}, {7, "ffffffffffff", 0, 0},
  };
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    const KW_PACKET_T record = Receive(Hex(c.start), c.if_type).record;
    EXPECT_EQ(record.addrClass, c.address_class);
    EXPECT_EQ(record.wireLen, record.capLen + 100 + c.trailer);
    EXPECT_EQ(record.msec, 4294968005 - (uint64_t{1} << 32));
  }
}

TEST_F(Classify, LaterFragmentsTakeThePathOfTheFirst) {
  Start();
  const std::string domain = "ether2.ip.udp.domain 1/800/11/35 @0/14/34/";
  EXPECT_EQ(Path(FirstFragment(53)), domain + "42");
  EXPECT_EQ(Path(LastFragment(2)), kIp) << "another datagram";
  EXPECT_EQ(Path(LastFragment()), domain + "37") << "no offset beyond the capture";
  EXPECT_EQ(Path(LastFragment()), kIp) << "the datagram was complete";

  EXPECT_EQ(Path(FirstFragment(53, 2)), domain + "42") << "completes the one that came first";
  EXPECT_EQ(Path(LastFragment(2)), kIp);
  EXPECT_EQ(Path(Ethernet(0x800, Ip(1, "end", 2))), "ether2.ip.icmp 1/800/1 @0/14/34");
}

TEST_F(Classify, FragmentsExpireAndAreBounded) {
  Start("FragTimeout=2\n");
  Path(FirstFragment(53, 1), 0);
  Path(FirstFragment(53, 2), 0);
  EXPECT_THAT(Path(LastFragment(1), 199), HasSubstr("domain"));
  EXPECT_EQ(Path(LastFragment(2), 200), kIp);

  // A first fragment that never completed does not count towards the next datagram of its id.
  Path(FirstFragment(53, 3), 1000);
  Path(FirstFragment(53, 3), 2000);
  EXPECT_THAT(Path(LastFragment(3), 2001), HasSubstr("domain"));
  EXPECT_EQ(Path(LastFragment(3), 2002), kIp);

  for (unsigned id = 0; id <= CIpFragment::kMaxDatagrams; ++id) Path(FirstFragment(53, id), 9000);
  EXPECT_THAT(Path(LastFragment(1), 9000), HasSubstr("domain"));
  EXPECT_EQ(Path(LastFragment(0), 9000), kIp);
}

TEST_F(Classify, LearnsAPortOnlyFromAWholeSuccessfulExchange) {
  Start();
  auto learns = [port = 700u](const std::string& call, const auto& reply) mutable {
    Path(call);
    Path(reply(++port));
    return Path(UdpFrame(port, 9)) == kMounted;
  };
  const auto reply = [](uint32_t transaction, uint32_t state = 0, size_t cut = 0) {
    return [=](unsigned port) {
      const std::string frame = GetPortReply(transaction, port, state);
      return frame.substr(0, frame.size() - cut);
    };
  };
  const std::string call = GetPortCall(5, kMountProgram);
  EXPECT_TRUE(learns(GetPortCall(1, kMountProgram), reply(1)));
  EXPECT_FALSE(learns("", reply(1))) << "already answered";
  EXPECT_FALSE(learns(GetPortCall(2, kMountProgram), reply(2, 1)));
  EXPECT_FALSE(learns(GetPortCall(3, kMountProgram), reply(3, 0, 1)));
  EXPECT_FALSE(learns(GetPortCall(4, 100099), reply(4)));
  EXPECT_FALSE(learns(call.substr(0, call.size() - 1), reply(5)));
  EXPECT_FALSE(learns(std::string(call).replace(62, 4, U32(4)), reply(5))) << "another procedure";
  EXPECT_FALSE(learns(std::string(call).replace(70, 4, U32(0xFFFFFFFD)), reply(5)));
  EXPECT_FALSE(learns(call, [](unsigned) { return GetPortReply(5, 0); }));
  EXPECT_EQ(Path(UdpFrame(0, 9)), kUdp);

  EXPECT_EQ(Path(UdpFrame(53, 701)), kMounted);
  EXPECT_EQ(Path(TcpFrame(9, 701)), "ether2.ip.tcp 1/800/6 @0/14/34");
  EXPECT_EQ(Path(Snap(0x800, Ip(17, Udp(9, 701)))), "snap.ip.udp 3/800/11 @17/22/42");
}

TEST_F(Classify, PendingCallsAndMappingsAreBounded) {
  Start();
  for (uint32_t call = 0; call <= CRpcClassifier::kMaxPendingCalls; ++call) {
    Path(GetPortCall(call, kMountProgram));
  }
  Path(GetPortReply(0, 700));
  Path(GetPortReply(1, 701));
  EXPECT_EQ(Path(UdpFrame(9, 700)), kUdp);
  EXPECT_EQ(Path(UdpFrame(9, 701)), kMounted);

  const auto flood = [](unsigned step) {
    for (unsigned i = 0; i < CPortMapper::kMaxLearned; ++i) {
      Path(GetPortCall(0, kMountProgram));
      Path(GetPortReply(0, 10000 + i * step));
    }
  };
  flood(0);
  EXPECT_EQ(Path(UdpFrame(9, 701)), kMounted) << "a repeated mapping took room";
  flood(1);
  EXPECT_EQ(Path(UdpFrame(9, 701)), kUdp);
  EXPECT_EQ(Path(UdpFrame(9, 10000)), kMounted);
  EXPECT_THAT(Path(TcpFrame(9, 2049)), HasSubstr("nfs"));
}

TEST_F(Classify, ARemovedLeafIsForgottenEverywhere) {
  Start();
  Path(GetPortCall(1, kMountProgram));
  Path(GetPortReply(1, 700));
  Path(GetPortCall(2, kMountProgram));
  EXPECT_EQ(Path(FirstFragment(700)), kMounted);

  MibLock lock;
  ASSERT_EQ(KWPDirDelete(FindEntry(kMount)), 1);
  EXPECT_EQ(Path(LastFragment()), "ether2.ip.udp.sunrpc 1/800/11/6f @0/14/34/37");
  Path(GetPortReply(2, 701));
  EXPECT_EQ(Path(UdpFrame(9, 700)), kUdp);
  EXPECT_EQ(Path(UdpFrame(9, 701)), kUdp);
}

}  // namespace
}  // namespace velmora::testing
