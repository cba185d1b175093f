// The interface table and the receive mode, where the host's interfaces do not matter.

#include <velmora/master.h>

#include "foundation/objid.h"
#include "tests/netif/fixture.h"

namespace velmora::testing {
namespace {

using InterfaceLayer = NetifTest;

TEST_F(InterfaceLayer, IsEmptyOutsideABootCycle) {
  // The same checks run before the first start and again after the stop, so whatever a cycle
  // failed to clear shows up in the second run.
  const auto expect_empty = [] {
    const KW_NETIF_FILTER_T filter = {nullptr, 0, NETIF_PATH_VIEW};
    EXPECT_EQ(KWNetifGetNumIfs(), 0);
    EXPECT_EQ(KWNetifGetDefaultIf(), nullptr);
    EXPECT_EQ(KWNetifForEachIf([](KW_NETIF_INFO_T*, void*) { return 1; }, nullptr), 0);
    EXPECT_EQ(KWNetifRegister(1, &filter, Client::Receive, nullptr, 0), 0u);
    EXPECT_EQ(KWPDirGetTable()->First(), nullptr);
  };
  expect_empty();
  Start();
  EXPECT_EQ(KWNetifSetDefaultIf(Device("kwi_pse")->ifIndex), 1);
  // Index 0 is refused, and the refusal leaves the default chosen just before in place.
  EXPECT_EQ(KWNetifSetDefaultIf(0), 0);
  EXPECT_EQ(KWNetifGetDefaultIf(), Device("kwi_pse"));
  agent.Stop();
  expect_empty();
}

TEST_F(InterfaceLayer, ThePseudoInterfaceAndItsClientsLastOneCycle) {
  Start();
  const int interfaces = KWNetifGetNumIfs();
  Client& earlier = Listen(NETIF_PATH_ENCAPS);
  agent.WarmBoot();
  // Only this registration hears the frame, since the earlier one ended with the warm boot. Its
  // identifier is 1 because numbering starts again with each cycle.
  Client& later = Listen(NETIF_PATH_ENCAPS);
  Replay({UdpFrame(9, 9)});
  EXPECT_THAT(earlier.paths, IsEmpty());
  EXPECT_THAT(later.paths, ElementsAre("ether2.ip.udp"));
  EXPECT_EQ(later.id, 1u);

  Agent::Run("set inivar PseudoIf=true");
  agent.ColdBoot();
  EXPECT_EQ(KWNetifGetNumIfs(), interfaces - 1);
  EXPECT_THAT(Agent::Run("pktread"), Not(HasSubstr("<filename>")));
}

TEST_F(InterfaceLayer, TheReceiveModeIsSetShownAndSaved) {
  Start();
  EXPECT_EQ(Agent::Run("set recvmode"), "Receive mode set to promiscuous\n");
  EXPECT_EQ(Agent::Run("set recvmode LOCAL"), "Receive mode set to local\n");
  EXPECT_THAT(Agent::Run("set recvmode all"), HasSubstr("[promiscuous | local | directed]"));
  Agent::Run("config save");

  // 7 is none of the named modes, yet it is taken, and the call returns the mode that it replaces.
  // The second save is then made under a mode without a name, and the cold boot still brings back
  // local, so that save must not overwrite the saved mode.
  EXPECT_EQ(KWSetPromiscMode(7), NETIF_MODE_LOCAL);
  EXPECT_EQ(Agent::Run("set recvmode"), "ERROR: unknown receive mode\n");
  Agent::Run("config save");
  agent.ColdBoot();
  EXPECT_EQ(KWGetPromiscMode(), NETIF_MODE_LOCAL);
  EXPECT_EQ(KWGetIpMode(), NETIF_IP_MODE_ALL);
}

TEST(DataSource, IsAnInstanceOfIfIndex) {
  // A data source has exactly one number after ifEntry column 1: the 7 at the end gives index 7,
  // while another column, no instance or one number too many gives 0.
  const std::pair<const char*, unsigned> cases[] = {{"1.3.6.1.2.1.2.2.1.1.7", 7},
                                                    {"1.3.6.1.2.1.2.2.1.2.7", 0},
                                                    {"1.3.6.1.2.1.2.2.1.1", 0},
                                                    {"1.3.6.1.2.1.2.2.1.1.7.1", 0}};
  for (const auto& [text, index] : cases) {
    CObjid oid, copy;
    oid.Set(text);
    EXPECT_EQ(KWNetifOidToIndex(&oid), index) << text;
    KWNetifEncodeOid(&oid, &copy);
    // Source and destination are the same object here, so decoding has to work in place. The round
    // trip is also made for names that are no data source.
    KWNetifDecodeOid(&copy, &copy);
    EXPECT_TRUE(copy == oid) << text;
  }
}

}  // namespace
}  // namespace velmora::testing
