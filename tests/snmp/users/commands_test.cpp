/*
 * Runs the console's user commands against a live agent and checks both the text they print and
 * what the user store holds afterwards. Commands that should succeed go through Accept, which
 * demands an empty answer, and refused ones are matched on their reason and syntax text. Since
 * printed text alone proves little, tests then look up users by engine id and name, and one
 * restarts the agent to see that the users come back. The store can hold the same name under
 * several engine ids, so many checks are about telling such users apart.
 */
#include <csignal>

#include "tests/snmp/users/fixture.h"
#include "tests/support/udp_socket.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Refusals are matched only up to here, so the rest of the help text can change without breaking
// the tests.
constexpr char kSyntax[] = "\n\tSyntax: user";

class UserCommands : public UsersTest {
 protected:
  void SetUp() override { agent_.Start(); }
};

TEST_F(UserCommands, ListLocalAndRemoteUsersByName) {
  const std::string heading =
      "\n    HOST                 USER                AUTH TYPE     PRIV TYPE \n"
      "    ----                 ----                ---------     --------- \n";
  EXPECT_EQ(Agent::Run("user list"), heading + "\n");
  // Protocol names are accepted in any mix of cases, quotes keep a password with blanks together,
  // and a word after the last password is ignored. The users are added out of order to show that
  // the list sorts by name, and a remote address without a port is listed with 162.
  Accept({"user add carol", "user add bob mD5 12345678", AddRfcUser("192.0.2.1 bob", "sha"),
          "user add alice SHA 'pass with blanks' des 12345678 ignored"});
  EXPECT_EQ(Agent::Run("user list"),
            heading +
                "    local                alice               SHA           DES\n"
                "    local                bob                 MD5           no priv\n"
                "    192.0.2.1:162        bob                 SHA           DES\n"
                "    local                carol               no auth       no priv\n\n");
}

TEST_F(UserCommands, RefuseWithAReasonAndTheSyntax) {
  Accept({AddRfcUser("192.0.2.1 known", "MD5")});
  const std::string error = "\nError in adding user u. ";
  const std::string too_short = " password must be 8 characters or greater in length\n";
  const std::string bad_name = "\nA user name must be 1 to 32 characters in length\n";
  const std::string bad_id = "An engine id must be 5 to 32 octets in hexadecimal\n";
  const std::string remote = "remote add 192.0.2.1 u MD5 12345678 DES 12345678 ";
  // The port 4294967458 is 2^32 + 162, so a parser that wrapped at 32 bits would take it for the
  // valid port 162. The engine ids fail on either side of the limit: 8 digits make 4 octets, and
  // 66 make 33.
  const std::pair<std::string, std::string> cases[] = {
      {"add", ""},
      {"add u MD4 12345678", error + "Auth type of MD4 is invalid\n"},
      {"add u MD5", error + "Auth" + too_short},
      {"add u MD5 1234567", error + "Auth" + too_short},
      {"add u MD5 12345678 DES", ""},
      {"add u MD5 12345678 AES 12345678", error + "Priv type of AES is invalid\n"},
      {"add u MD5 12345678 DES 1234567", error + "Priv" + too_short},
      {"add " + std::string(33, 'u'), bad_name},
      {"add admin\\%00x", bad_name},
      {"remove a b", ""},
      {"remote add 192.0.2.1", ""},
      {"remote add 192.0.2.1 ''", bad_name},
      {"remote add 192.0.2.1 " + std::string(33, 'u'), bad_name},
      {"remote add 192.0.2.256 u", "Address format invalid. Try <addr>:<port>\n"},
      {"remote add 192.0.2.1:65536 u", "Address format invalid. Try <addr>:<port>\n"},
      {"remote add 192.0.2.1:4294967458 u", "Address format invalid. Try <addr>:<port>\n"},
      {remote + "01020304", bad_id},
      {remote + std::string(66, '1'), bad_id},
      {remote + "0x0102030405", bad_id},
      {remote + "01::02:03:04:05", bad_id},
      {AddRfcUser("192.0.2.2 known", "SHA").substr(5), "User already exists\n"},
      {"remote remove 192.0.2.1", ""},
      {"remote remove 192.0.2.1:-1 known", "Invalid address string\n"},
      {"remote remove 192.0.2.1:163 known", "Could not find user known\n"},
      {"remote remove 192.0.2.1 k", "Could not find user k\n"},
  };
  for (const auto& [line, reason] : cases) {
    EXPECT_THAT(Agent::Run("user " + line), StartsWith(reason + kSyntax)) << line;
  }
  // None of the refused lines may leave a user behind, and the failed removals must not have
  // touched the one added at the start.
  EXPECT_EQ(StoredNames(), Names{"known"});
}

TEST_F(UserCommands, TakeTheLongestNameAndEngineIdsWithSeparators) {
  const std::string name(32, 'u');
  const std::string words = " " + name + " MD5 12345678 DES 12345678 ";
  // Colons, blanks and hyphens may separate digits, and an id with blanks needs quotes to stay one
  // word. In 800ab0ff03f the eleventh digit has no partner and is dropped, which leaves five
  // octets. 64 digits give 32 octets, the longest id allowed.
  const std::pair<std::string, std::string> cases[] = {
      {"80:0a:B0:ff:01", "\x80\x0a\xb0\xff\x01"},
      {"'8-0 0a b0ff 02:'", "\x80\x0a\xb0\xff\x02"},
      {"800ab0ff03f", "\x80\x0a\xb0\xff\x03"},
      {std::string(64, '4'), std::string(32, '\x44')},
  };
  // Each at an address of its own, where it replaces no other.
  int host = 0;
  for (const auto& [text, octets] : cases) {
    Accept({"user remote add 192.0.2." + std::to_string(++host) + words + text});
    EXPECT_TRUE(KWGetUserStore().FindUser(octets, name)) << text;
  }
}

// Three users share the name bob: a local one and two remote ones with different addresses and
// engine ids. After each removal the checks make sure that the right one went and that the others
// stayed.
TEST_F(UserCommands, RemoveOnlyTheUserThatTheyName) {
  Accept({"user add bob", AddRfcUser("192.0.2.1:1162 bob", "MD5"),
          "user remote add 192.0.2.2:1162 bob MD5 12345678 DES 12345678 0102030405"});
  EXPECT_EQ(Agent::Run("user add bob MD5 12345678"), "\nUser already exists\n");

  Accept({"user remote remove 192.0.2.2:1162 bob"});
  EXPECT_TRUE(LocalUser("bob"));
  Accept({"user remove bob"});
  EXPECT_EQ(Agent::Run("user remove bob"), "\nUser bob does not exist\n");
  EXPECT_EQ(StoredNames(), Names{"bob"});
  EXPECT_TRUE(KWGetUserStore().FindUser(kRfcEngineId, "bob"));

  EXPECT_EQ(Agent::Run("user remove ''"), "\nUser  does not exist\n");
  EXPECT_TRUE(LocalUser(""));
}

TEST_F(UserCommands, ReplaceTheRemoteUserOfAnEngineThatHasANewId) {
  // Two entries are there to catch a replacement that reaches too far: another bob at the same
  // host but a different port, and carol at the same address with the same old engine id.
  const std::string keys = " MD5 12345678 DES 12345678 ";
  const std::string at_1162 = "user remote add 192.0.2.1:1162 bob" + keys;
  Accept({"user add bob", at_1162 + "0102030405",
          "user remote add 192.0.2.1:1163 bob" + keys + "0a0b0c0d0e",
          "user remote add 192.0.2.1:1162 carol" + keys + "0102030405"});

  EXPECT_EQ(Agent::Run(at_1162 + "06:05:04:03:02"),
            "Replacing remote user bob of 192.0.2.1:1162, of engine id 01 02 03 04 05\n");
  // This is the same id without its separators, so now nothing is new and the line is refused
  // instead of replacing the user again.
  EXPECT_THAT(Agent::Run(at_1162 + "0605040302"),
              StartsWith("User already exists\n" + std::string(kSyntax)));
  // Called once before and once after a restart, so the replacement must be in the stored users as
  // well as in memory.
  const auto expect_users = [] {
    UserStore& store = KWGetUserStore();
    EXPECT_EQ(StoredNames(), (Names{"bob", "bob", "bob", "carol"}));
    EXPECT_FALSE(store.FindUser("\1\2\3\4\5", "bob"));
    EXPECT_TRUE(store.FindUser("\6\5\4\3\2", "bob"));
    EXPECT_TRUE(store.FindUser("\1\2\3\4\5", "carol"));
    EXPECT_TRUE(LocalUser("bob"));
  };
  expect_users();
  // One entry each for the local bob, the two remote ones and carol. A fifth would be the replaced
  // user, left behind in the file.
  EXPECT_EQ(Count(agent_.Read(".users"), "User="), 4);
  agent_.Stop();
  agent_.Start();
  expect_users();
}

TEST_F(UserCommands, MakeNoLocalUserOutOfARemoteOne) {
  std::string own_id;
  // Each octet becomes two hexadecimal digits, the high four bits first, which is the form the
  // command reads.
  for (const unsigned char octet : master->GetEngineId()) {
    own_id += {"0123456789abcdef"[octet >> 4], "0123456789abcdef"[octet & 15]};
  }
  // Any peer can learn the id and answer a discovery with it; here the agent itself does.
  for (const std::string& words : {"192.0.2.1 peer MD5 12345678 DES 12345678 " + own_id,
                                   "127.0.0.1:" + std::to_string(agent_.Port()) + " peer"}) {
    EXPECT_THAT(Agent::Run("user remote add " + words), HasSubstr("this agent's own engine id"));
  }
  // The store itself must refuse such a user too, so that the rule does not depend on the console
  // command alone.
  snmp::USMAttributes attributes;
  attributes.userName = "peer";
  snmp::Target target(vok::IpAddr("192.0.2.1"), 162);
  target.SetEngineId(master->GetEngineId());
  EXPECT_FALSE(KWGetUserStore().AddUser(attributes, target));
  EXPECT_EQ(StoredNames(), Names{});
}

TEST_F(UserCommands, DiscoverTheEngineIdOfARemoteUser) {
  // A second agent with an engine id of its own, since an agent that discovered itself would be
  // refused.
  Daemon peer;
  peer.Append("init.cfg", "AgentIdUniqueId=31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 67\n");
  peer.Start();
  EXPECT_EQ(
      Agent::Run("user remote add 127.0.0.1:" + std::to_string(peer.Port()) + " bob SHA 12345678"),
      "Attempting to discover remote host 127.0.0.1...\nDiscovered 127.0.0.1\n");
  const auto user = KWGetUserStore().FindUser("bob");
  ASSERT_TRUE(user);
  // The configured octets 31 to 39 and 61 to 67 are the ASCII codes of these sixteen characters,
  // so the id was really learned from the peer.
  EXPECT_THAT(user->EngineId(), ::testing::EndsWith("123456789abcdefg"));
  // A SHA-1 key has 20 octets, as against 16 for MD5.
  EXPECT_EQ(user->AuthKey().size(), 20);
  EXPECT_EQ(peer.Stop(SIGTERM), 0);

  // This socket holds a port open but does not reply, so discovery has to give up by itself. The
  // failed command must not store carol.
  const UdpSocket silent;
  EXPECT_THAT(Agent::Run("user remote add 127.0.0.1:" + std::to_string(silent.Port()) + " carol"),
              HasSubstr(std::string("Could not discover remote host 127.0.0.1\n") + kSyntax));
  EXPECT_EQ(StoredNames(), Names{"bob"});
}

}  // namespace
}  // namespace velmora::testing
