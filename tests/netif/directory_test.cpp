// The protocol directory, its users, its leaves and pdir.cfg.

#include <filesystem>
#include <sstream>

#include <velmora/master.h>

#include "tests/netif/fixture.h"
#include "tests/support/faults.h"

namespace velmora::testing {
namespace {

using Texts = std::vector<std::string>;

const std::vector<uint32_t> kIp = {kWildcard, 0x800};
const std::vector<uint32_t> kHttp = {kWildcard, 0x800, 6, 80};
// Names the same leaf as kHttp by its ether2 form: the first layer lacks the wildcard octet, so
// the two have different indexes.
const std::vector<uint32_t> kEtherHttp = {kEther2, 0x800, 6, 80};

// An index of n layers is a length arc, 4n octets, a layer count and n parameters, so 5n + 2 arcs:
// 22 for the four layers of telnet.
COctetString IdOf(const PDIR_ENTRY_T& entry) { return {entry.id, 5 * entry.layers + 2}; }

/// The rows as a MIB module walks them, as "index description".
Texts Walk() {
  Texts rows;
  CProtocolDir& table = *KWPDirGetTable();
  // UpperBound takes the row strictly after the key, which moves the walk on; LowerBound accepts
  // an equal key and so must return the row itself. Callers hold the MibLock.
  for (auto* entry = table.First(); entry != nullptr; entry = table.UpperBound(IdOf(*entry))) {
    EXPECT_EQ(KWPDirFindProto(entry->localIndex), entry);
    EXPECT_EQ(table.LowerBound(IdOf(*entry)), entry);
    rows.push_back(std::to_string(entry->localIndex) + " " + entry->descr);
  }
  return rows;
}

// Renders an entry as one string, so that a mismatch shows the whole row. The three cfg digits are
// address map, host and matrix; the four flags are leaf, preInit, builtin and portMapped.
std::string Fields(const PDIR_ENTRY_T* entry) {
  if (entry == nullptr) return "null";
  std::ostringstream text;
  // Unary plus makes a character-sized field print as a number. std::hex stays in force on the
  // stream, so std::dec must follow before the decimal fields.
  text << entry->shortName << " " << entry->owner << " type=" << std::hex << +entry->type
       << std::dec << " cfg=" << entry->addressMapConfig << entry->hostConfig << entry->matrixConfig
       << " ptype=" << entry->ptype << " addr=" << entry->addrLen << " flags=" << +entry->leaf
       << +entry->preInit << +entry->builtin << +entry->portMapped;
  return text.str();
}

// Adds a log of directory changes to the fixture. A test registers Record with &told as its
// context, makes changes, then compares and clears the log through Told.
class Directory : public NetifTest {
 protected:
  // Copies the description at the moment of the change, so a later rename does not alter the log.
  // In the expected texts 0 is an addition or activation, 1 a deletion or deactivation and 2 a
  // changed setting.
  static void Record(PDIR_USER_CHANGE_T change, PDIR_ENTRY_T* entry, void* context) {
    static_cast<Texts*>(context)->push_back(std::to_string(change) + " " + entry->descr);
  }

  /// The changes since the last call.
  Texts Told() { return std::exchange(told, {}); }

  Texts told;
};

TEST_F(Directory, NumbersItsRowsInIndexOrderInEveryCycle) {
  // Written before Start, which then leaves out its own three leaves. Other leaves would shift the
  // numbers below.
  agent.Write("pdir.cfg", Leaf(kTelnet, "telnet"));
  Start();
  // The gaps are hidden rows, which keep their numbers: 10 to 21, 27 to 40 and 49 to 57 are 35
  // rows, and with the 25 listed they make the count of 60.
  const Texts rows = {"1 ether2",
                      "2 llc",
                      "3 snap",
                      "4 vsnap",
                      "5 wgAssigned",
                      "6 ether2-wildcard",
                      "7 llc-wildcard",
                      "8 snap-wildcard",
                      "9 vsnap-wildcard",
                      "22 wildcard.idp",
                      "23 wildcard.ip",
                      "24 wildcard.vines",
                      "25 wildcard.ipx",
                      "26 wildcard.netbios",
                      "41 wildcard.ip.tcp",
                      "42 wildcard.ip.udp",
                      "43 wildcard.vines.vipc",
                      "44 wildcard.vines.vspp",
                      "45 wildcard.netbios.datagram",
                      "46 wildcard.netbios.datagramBx",
                      "47 wildcard.netbios.dataFirstMiddle",
                      "48 wildcard.netbios.dataOnlyLast",
                      "58 wildcard.ip.tcp.telnet",
                      "59 wildcard.ip.tcp.sunrpc",
                      "60 wildcard.ip.udp.sunrpc"};
  for (int cycle = 0; cycle < 2; ++cycle) {
    {
      MibLock lock;
      EXPECT_EQ(Walk(), rows);
      EXPECT_EQ(KWPDirGetProtoCount(), 60);
      EXPECT_EQ(KWPDirGetNlCount(), 15);
      EXPECT_EQ(KWPDirFindProto(11), nullptr);
      EXPECT_EQ(FindEntry({kEther2, 0x800}), nullptr);
      EXPECT_EQ(FindEntry(kIp)->hostConfig, PDIR_CFG_SUPPORTED_ON);
      EXPECT_EQ(KWPDirRegisterUser(Record, &told), 1);

      // None of this is saved, so none of it reaches the next cycle.
      KWPDirSetHostCfg(FindEntry(kIp), PDIR_CFG_SUPPORTED_OFF);
      KWPDirSetDescr(FindEntry(kIp), "renamed");
      // One leaf takes four numbers, 61 to 64: the wildcard row returned here and its ether2, llc
      // and snap forms.
      EXPECT_EQ(CreateLeaf(Index(kHttp))->localIndex, 61);
      EXPECT_EQ(KWPDirGetHighestIndex(), 64);
      // Row 60 lies below this one, yet users hear of the deleted row alone. The rename above is
      // not reported either.
      KWPDirDelete(FindEntry({kWildcard, 0x800, 17}));
      EXPECT_THAT(Told(),
                  ElementsAre("2 wildcard.ip", "0 wildcard.ip.tcp.unknown", "1 wildcard.ip.udp"));
    }
    agent.ColdBoot();
  }
  // Told emptied the log inside each cycle, so anything found here would have been reported by the
  // cold boots themselves.
  EXPECT_THAT(Told(), IsEmpty());
}

TEST_F(Directory, DescribesEachKindOfEntry) {
  agent.Write("pdir.cfg",
              Leaf({kWildcard, 0x806}, "arp") + Leaf({kWildcard, 0x800, 17, 111, 100003}, "nfs"));
  Start("ProtocolDirMode=encaps\n");
  // With encaps the specific forms can be looked up too. The leaves are configured under the
  // wildcard base: nfs gets a snap form, while arp gets an ether2 form and no snap one.
  const std::pair<std::vector<uint32_t>, const char*> cases[] = {
      {{kWildcard}, "ether2 monitor type=80 cfg=111 ptype=1 addr=0 flags=0110"},
      {{kEther2}, "ether2 monitor type=80 cfg=111 ptype=1 addr=0 flags=0110"},
      {{5}, "wgAssigned monitor type=0 cfg=111 ptype=1 addr=0 flags=0110"},
      {kIp, "ip monitor type=c0 cfg=333 ptype=4 addr=4 flags=0110"},
      {{3, 0xBAD}, "vines monitor type=40 cfg=333 ptype=4 addr=6 flags=0100"},
      {{kWildcard, 0x800, 6, 111}, "sunrpc monitor type=80 cfg=133 ptype=6 addr=0 flags=0110"},
      {{2, 6, 6}, "tcp monitor type=0 cfg=133 ptype=6 addr=0 flags=0100"},
      {{0x01000002, 0xF0, 8}, "datagram monitor type=80 cfg=111 ptype=3 addr=0 flags=0110"},
      {{kEther2, 0x806}, "arp monitor type=0 cfg=111 ptype=2 addr=0 flags=1100"},
      {{3, 0x800, 17, 111, 100003}, "nfs monitor type=0 cfg=133 ptype=7 addr=0 flags=1101"},
      {{3, 0x806}, "null"},
  };
  MibLock lock;
  for (const auto& [layers, fields] : cases) EXPECT_EQ(Fields(FindEntry(layers)), fields);
  // No row is hidden in this mode, so the walk meets as many rows as the count holds, unlike the
  // 25 of 60 in the default mode.
  EXPECT_EQ(Walk().size(), KWPDirGetProtoCount());

  KWPDirGetTable()->PrintPDirList(agent.Path("listing").c_str());
  EXPECT_THAT(agent.Read("listing"),
              ::testing::StartsWith("\n\n\tProtocol Directory - by oid:\n\n4.0.0.0.1. (ether2)\n"));
}

TEST_F(Directory, GroupsKeepTheirIndexesAsLeavesComeAndGo) {
  Start();
  MibLock lock;
  PDIR_ENTRY_T* const ip = FindEntry(kIp);
  const unsigned group = ip->nlIndex;
  // Lists the group in order of localIndex. The search accepts an entry at the given index, so
  // each step must ask for localIndex + 1 or it would find the same entry for ever.
  const auto members = [&] {
    Texts names;
    for (auto* entry = KWPDirFindNextAppProto(group, 1); entry != nullptr;
         entry = KWPDirFindNextAppProto(group, entry->localIndex + 1)) {
      EXPECT_EQ(KWPDirFindAppProto(group, entry->alIndex), entry);
      names.push_back(std::to_string(entry->alIndex) + " " + entry->shortName);
    }
    return names;
  };
  EXPECT_EQ(KWPDirFindNetProto(group), ip);
  EXPECT_EQ(KWPDirFindNetProto(0), nullptr) << "ether2.idp is hidden";
  EXPECT_STREQ(KWPDirFindFirstNetProto(0)->descr, "wildcard.idp");
  EXPECT_EQ(KWPDirFindFirstNetProto(ip->localIndex), ip);
  // Local indexes start at 1, and a search from 0 finds nothing instead of the first member.
  EXPECT_EQ(KWPDirFindNextAppProto(group, 0), nullptr);
  // The two sunrpc members are separate rows, the first below tcp and the second below udp.
  EXPECT_THAT(members(), ElementsAre("0 tcp", "1 udp", "2 telnet", "3 sunrpc", "4 domain",
                                     "5 sunrpc", "6 mount"));

  // A number in the group is not reused: domain leaves a hole at 4 and comes back as 7. It returns
  // as "unknown" because creation by index carries no name.
  KWPDirDelete(FindEntry(kDomain, true));
  CreateLeaf(Index(kDomain, true));
  EXPECT_THAT(members(), ElementsAre("0 tcp", "1 udp", "2 telnet", "3 sunrpc", "5 sunrpc",
                                     "6 mount", "7 unknown"));
  // These are a negative index, the hole left by the deletion and the first number past the end.
  for (const int absent : {-1, 4, 8}) EXPECT_EQ(KWPDirFindAppProto(group, absent), nullptr);

  KWPDirDelete(ip);
  EXPECT_EQ(KWPDirFindNetProto(group), nullptr);
  EXPECT_EQ(KWPDirFindAppProto(group, 0), nullptr);
}

TEST_F(Directory, TellsItsUsersOfChangesInOrder) {
  Start();
  MibLock lock;
  PDIR_ENTRY_T* const telnet = FindEntry(kTelnet);
  // Deregisters itself from inside its own callback, so the loop that tells the users must survive
  // losing the current one. The 2 is the number its registration is expected to return below.
  const auto leave = [](PDIR_USER_CHANGE_T, PDIR_ENTRY_T*, void* context) {
    static_cast<Texts*>(context)->emplace_back("leaving");
    KWPDirDeregisterUser(2);
  };
  EXPECT_EQ(KWPDirRegisterUser(Record, &told), 1);
  EXPECT_EQ(KWPDirRegisterUser(leave, &told), 2);
  EXPECT_EQ(KWPDirDeregisterUser(1), 1);
  EXPECT_EQ(KWPDirDeregisterUser(1), 0);
  // The freed number 1 is not given out again. This user comes after the one that leaves, so its
  // log shows that the change in progress still reaches it.
  EXPECT_EQ(KWPDirRegisterUser(Record, &told), 3);

  // Both calls return 0 and change nothing: the final cfg=132 still starts with 1 for the address
  // map and 3 for the host setting.
  EXPECT_EQ(KWPDirSetAddressMapCfg(telnet, PDIR_CFG_SUPPORTED_ON), 0);
  EXPECT_EQ(KWPDirSetHostCfg(telnet, PDIR_CFG_NOT_SUPPORTED), 0);
  // sizeof counts the terminating null, so it is 9 and skips "wildcard." with its dot. The source
  // lies inside the entry's own description, which the setter must cope with while replacing it.
  KWPDirSetDescr(telnet, telnet->descr + sizeof "wildcard");
  KWPDirSetOwner(telnet, "me");
  EXPECT_THAT(Told(), IsEmpty());

  EXPECT_EQ(KWPDirSetMatrixCfg(telnet, PDIR_CFG_SUPPORTED_OFF), 1);
  // Users hear of deactivation and activation with the same codes as deletion and addition, though
  // the entry stays in the directory and its pointer stays good.
  KWPDirDeactivate(telnet);
  EXPECT_EQ(telnet->status, PDIR_STATUS_NOT_IN_SERVICE);
  KWPDirActivate(telnet);
  EXPECT_EQ(telnet->status, PDIR_STATUS_ACTIVE);
  EXPECT_THAT(Told(),
              ElementsAre("leaving", "2 ip.tcp.telnet", "1 ip.tcp.telnet", "0 ip.tcp.telnet"));
  EXPECT_EQ(Fields(telnet), "telnet me type=0 cfg=132 ptype=7 addr=0 flags=1100");
}

TEST_F(Directory, ALeafComesAndGoesInEveryEncapsulation) {
  Start("ProtocolDirMode=encaps\n");
  MibLock lock;
  KWPDirRegisterUser(Record, &told);
  const int count = KWPDirGetProtoCount();
  PDIR_ENTRY_T* const specific = CreateLeaf(Index(kEtherHttp));
  PDIR_ENTRY_T* const configured = FindEntry(kHttp);
  EXPECT_EQ(specific, FindEntry(kEtherHttp));
  EXPECT_EQ(specific->wildcard, configured);
  EXPECT_EQ(CreateLeaf(Index(kEtherHttp)), specific);
  EXPECT_EQ(CreateLeaf(Index(kHttp)), FindEntry({2, 6, 6, 80}));
  EXPECT_EQ(KWPDirGetProtoCount(), count + 4);
  // Each of the three calls reported the entry it returned: the ether2 row twice, then the llc
  // row. The snap row came without a report, hence four new rows but three reports.
  EXPECT_THAT(Told(), ElementsAre("0 ether2.ip.tcp.unknown", "0 ether2.ip.tcp.unknown",
                                  "0 llc.ip.tcp.unknown"));

  // Deleting one specific form takes its llc and snap siblings with it. The configured row stays,
  // which leaves the count one above the start.
  EXPECT_EQ(KWPDirDelete(specific), 0);
  EXPECT_EQ(specific->status, PDIR_STATUS_DESTROYED);
  EXPECT_EQ(KWPDirFindProto(specific->localIndex), nullptr);
  EXPECT_EQ(KWPDirGetProtoCount(), count + 1);
  EXPECT_THAT(Told(), ElementsAre("1 ether2.ip.tcp.unknown", "1 llc.ip.tcp.unknown",
                                  "1 snap.ip.tcp.unknown"));

  EXPECT_EQ(CreateLeaf(Index(kHttp)), configured);
  EXPECT_EQ(KWPDirGetProtoCount(), count + 4);
  // Four layers make 22 arcs. Removal by the configured index drops the three specific forms and
  // keeps the configured row, which the KWPDirDelete below then takes out.
  EXPECT_EQ(KWPDirRemoveProto(configured->id, 22), 1);
  EXPECT_EQ(KWPDirGetProtoCount(), count + 1);
  EXPECT_EQ(KWPDirDelete(configured), 1);
  EXPECT_EQ(KWPDirGetProtoCount(), count);

  // This leaf's specific form has the identifier of llc.ip, which must survive it.
  KWPDirDelete(CreateLeaf(Index({0x01000002, 6})));
  EXPECT_EQ(Fields(FindEntry({2, 6})), "ip monitor type=40 cfg=333 ptype=4 addr=4 flags=0100");
}

TEST_F(Directory, RefusesWhatIsNoLeaf) {
  // Spoils one arc of a good index of 22 arcs: 0 is the length, 16 the last octet of the port, 17
  // the layer count and 21 the last parameter. Position 22 makes the index one arc too long.
  const auto with = [](size_t position, unsigned arc) {
    std::vector<unsigned> arcs = Index(kHttp);
    arcs.resize(std::max(arcs.size(), position + 1));
    arcs[position] = arc;
    return arcs;
  };
  Start();
  MibLock lock;
  const int count = KWPDirGetProtoCount();
  // After the empty index come well-formed ones that name no possible leaf: a base layer, a child
  // of an absent parent, a child of wgAssigned, the built-in tcp row and a child of the telnet
  // leaf.
  for (const auto& arcs : {{},
                           Index({kWildcard}),
                           Index({kWildcard, 0x806, 1}),
                           Index({5, 7}),
                           Index({kWildcard, 0x800, 6}),
                           Index({kWildcard, 0x800, 6, 23, 1}),
                           with(0, 12),
                           with(16, 256),
                           with(17, 3),
                           with(21, 256),
                           with(22, 0)}) {
    EXPECT_EQ(CreateLeaf(arcs), nullptr) << ::testing::PrintToString(arcs);
  }
  // Telnet's index has 22 arcs. A length of 7 would suit one layer and 21 is one arc short; a mere
  // prefix must not remove the leaf.
  for (const int length : {-1, 0, 7, 21}) {
    EXPECT_EQ(KWPDirRemoveProto(FindEntry(kTelnet)->id, length), 0);
  }
  EXPECT_EQ(KWPDirGetProtoCount(), count);
}

TEST_F(Directory, IpModeTakesOtherNetworkLayersOutOfService) {
  Start("NetifIfMode=directed\nNetifIpMode=local\n");
  MibLock lock;
  EXPECT_EQ(KWGetIpMode(), NETIF_MODE_LOCAL);
  EXPECT_EQ(FindEntry(kIp)->status, PDIR_STATUS_ACTIVE);
  EXPECT_EQ(FindEntry({kWildcard, 0x8137})->status, PDIR_STATUS_NOT_IN_SERVICE);
  // Lifting the restriction at run time puts the other network layers back in service, and the
  // promiscuous mode checked below stays as it was.
  EXPECT_EQ(KWSetIpMode(NETIF_IP_MODE_ALL), NETIF_IP_MODE_ALL);
  EXPECT_EQ(FindEntry({kWildcard, 0x8137})->status, PDIR_STATUS_ACTIVE);
  EXPECT_EQ(KWGetPromiscMode(), NETIF_MODE_LOCAL);
}

TEST_F(Directory, ReadsAndRewritesTheLeafFile) {
  // Without its newline this becomes an unterminated last line, which must still be read.
  std::string last = Leaf(kEtherHttp, "\"web traffic\" ignored");
  last.pop_back();
  // The third line is a valid index for 0x806 without a name. It adds no leaf and logs no failure;
  // the one failure expected is for "base", a lone base layer.
  agent.Write("leaves", "# a comment\n\n.8.1.0.0.1.0.0.8.6.2.0.0\n" + Leaf({kWildcard}, "base") +
                            Leaf(kDomain, "domain", true) + Leaf(kTelnet, "telnet") + last);
  Start("ProtocolDirCfg=leaves\n");
  EXPECT_EQ(Count(agent.Log(), "Failed to add protocol"), 1);
  EXPECT_THAT(agent.Log(), HasSubstr("Failed to add protocol .4.1.0.0.1.1.0 base"));
  {
    MibLock lock;
    KWPDirDelete(FindEntry(kTelnet));
  }
  Agent::Run("config save");
  // The save writes directory order, not file order, so tcp port 80 precedes udp port 53. The
  // ether2 leaf is saved in its wildcard form, and the text after the closing quote is gone.
  EXPECT_EQ(agent.Read("leaves"), Leaf(kHttp, "\"web traffic\"") + Leaf(kDomain, "domain", true));
}

TEST_F(Directory, NoNameCostsALeafOrAddsOne) {
  // Pairs a description with the short name read back after a save and a restart. The short name
  // is what follows the last dot. Inner double quotes turn into single ones and a newline into a
  // space, as either would break the line format.
  const std::pair<std::string, std::string> cases[] = {
      {"a.b.c", "c"},       {"two words", "two words"}, {"ends in a dot.", ""},      {"5\"", "5\""},
      {"\"a\" b", "'a' b"}, {"one\ntwo", "one two"},    {std::string(2000, 'x'), ""}};
  Start();
  for (const auto& [description, name] : cases) {
    {
      MibLock lock;
      KWPDirSetDescr(FindEntry(kTelnet), description.c_str());
    }
    Agent::Run("config save");
    // One line for each of telnet, domain and mount: a newline inside a name must not start a
    // fourth.
    EXPECT_EQ(Count(agent.Read("pdir.cfg"), "\n"), 3);
    agent.ColdBoot();
    MibLock lock;
    ASSERT_NE(FindEntry(kTelnet), nullptr) << description;
    const std::string read = FindEntry(kTelnet)->shortName;
    // An overlong name may be cut anywhere, so what was read is compared with a prefix of the same
    // length.
    EXPECT_EQ(read, description.size() < 1000 ? name : description.substr(0, read.size()));
  }
}

TEST_F(Directory, AFailedSaveLeavesTheLeafFileWhole) {
  std::string leaves;
  for (uint32_t port = 1; port <= 100; ++port) leaves += Leaf({kWildcard, 0x800, 6, port}, "port");
  agent.Write("pdir.cfg", leaves);
  Start();
  {
    // Half the size of the old file lets the save begin and then fail part way. The old content
    // can survive that only if it is not overwritten in place.
    const FullDisk disk(leaves.size() / 2);
    EXPECT_EQ(Agent::Run("config save"),
              "Failed to write pdir.cfg; configuration file \"agent.cfg\" was saved\n");
  }
  EXPECT_EQ(agent.Read("pdir.cfg"), leaves);
  EXPECT_THAT(agent.Read("agent.cfg"), HasSubstr("set verbose"));
}

TEST_F(Directory, ALeafFileThatCouldNotBeReadIsNotReplaced) {
  // A directory under this name exists but cannot be read as a file, so the agent starts without
  // knowing the leaves.
  std::filesystem::create_directory(agent.Path("pdir.cfg"));
  Start();
  std::filesystem::remove(agent.Path("pdir.cfg"));
  agent.Write("pdir.cfg", Leaf(kTelnet, "telnet"));
  Agent::Run("config save");
  // Saving the agent's own leaves here would wipe out a file it has not read.
  EXPECT_EQ(agent.Read("pdir.cfg"), Leaf(kTelnet, "telnet"));
}

TEST_F(Directory, TheExampleFilesLoadWithoutComplaint) {
  for (const std::string name : {"pdir.cfg", "pdesc.cfg"}) {
    std::filesystem::copy_file(SourceFile("examples/config/" + name), agent.Path(name));
  }
  const std::string leaves = agent.Read("pdir.cfg");
  Start();
  EXPECT_THAT(agent.Log(), Not(::testing::ContainsRegex("(Failed to add|Invalid) [Pp]rotocol")));
  // This description comes from pdesc.cfg, whereas the path expected from the client below depends
  // on the leaf in pdir.cfg.
  EXPECT_STREQ(KWGetProtocolDesc(161, 162), "SNMP");
  Client& client = Listen(NETIF_PATH_WILDCARD);
  Replay({UdpFrame(40000, 161)});
  EXPECT_THAT(client.paths, ElementsAre("wildcard.ip.udp.snmp"));
  Agent::Run("config save");
  // The comparison is exact, so the example must keep the order and format that the agent itself
  // writes.
  EXPECT_EQ(agent.Read("pdir.cfg"), leaves);
}

}  // namespace
}  // namespace velmora::testing
