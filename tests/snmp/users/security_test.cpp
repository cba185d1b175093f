// The command-line managers against the stored users.

#include <atomic>
#include <csignal>
#include <thread>

#include <velmora/master.h>
#include <velmora/notify.h>
#include <velmora/snmp/stats.h>

#include "tests/snmp/users/fixture.h"
#include "tests/support/wait.h"

namespace velmora::testing {
namespace {

using snmp::SnmpStats;
using ::testing::HasSubstr;

const std::string kAddAlice = "user add alice SHA auth-secret DES priv-secret";
const std::string kAlice = "-u alice -l authPriv -a SHA -A auth-secret -x DES -X priv-secret";

/// The key that a password gives on the running agent.
std::string LocalShaKey(const std::string& password) {
  // The key depends on the password and on the engine ID, so the ID and the authentication
  // protocol must both be set before CalculateKeys. The result fits only the agent that is running
  // now.
  snmp::Target user;
  user.SetEngineId(master->GetEngineId());
  user.SetAttributes(snmp::USMAttributes(snmp::AuthType::kSha));
  user.Attributes().SetAuthPass(password);
  EXPECT_TRUE(user.CalculateKeys());
  return user.AuthKey();
}

class UserSecurity : public UsersTest {
 protected:
  // Alice is added through the console after the boot, so she enters the store the way an
  // operator's users do.
  void SetUp() override {
    agent_.Start();
    Accept({kAddAlice});
  }
};

TEST_F(UserSecurity, EveryLevelAndProtocolWorksAndSurvivesEveryRestart) {
  Accept({"user add guest", "user add md5 MD5 auth-secret", "user add sha SHA auth-secret",
          "user add md5des MD5 auth-secret DES priv-secret"});
  const auto expect_answers = [&](const char* when) {
    for (const std::string& security :
         Names{"-u guest -l noAuthNoPriv", "-u md5 -l authNoPriv -a MD5 -A auth-secret",
               "-u sha -l authNoPriv -a SHA -A auth-secret",
               "-u md5des -l authPriv -a MD5 -A auth-secret -x DES -X priv-secret",
               "-u alice -l authNoPriv -a SHA -A auth-secret", kAlice}) {
      EXPECT_EQ(Get(security), kValue) << when << ": " << security;
    }
  };
  expect_answers("at once");
  agent_.WarmBoot();
  expect_answers("after a warm restart");
  agent_.ColdBoot();
  expect_answers("after a cold restart");
  // Unlike the two restarts above, this destroys the agent object, so the new one can know the
  // users only from what was saved.
  agent_.Stop();
  agent_.Start();
  expect_answers("in a new agent");
  // Both passwords used here end in "-secret", so one search covers them in the log of all four
  // boots.
  EXPECT_THAT(agent_.Log(), ::testing::Not(HasSubstr("-secret")));
}

TEST_F(UserSecurity, EachRefusalGetsItsReport) {
  // "gone" is added and removed again, and "remote" belongs to another engine. Both must look
  // exactly like a name that was never stored.
  Accept({"user add guest", "user add md5 MD5 auth-secret", "user add off", "user add gone",
          "user remove gone", AddRfcUser("127.0.0.1 remote", "MD5")});
  // Disabling keeps the record, which is why EnableUser can bring "off" back at the end without a
  // new password or command.
  KWGetUserStore().DisableUser(master->GetEngineId(), "off");
  const struct {
    const char* security;
    const char* report;
    SnmpStats::Counter counter;
  } cases[] = {
      {"-u md5 -l authNoPriv -a MD5 -A wrong-secret", "Authentication failure",
       SnmpStats::kWrongDigests},
      {"-u md5 -l authNoPriv -a SHA -A auth-secret", "Authentication failure",
       SnmpStats::kWrongDigests},
      {"-u nobody -l noAuthNoPriv", "Unknown user name", SnmpStats::kUnknownUserNames},
      {"-u off -l noAuthNoPriv", "Unknown user name", SnmpStats::kUnknownUserNames},
      {"-u gone -l noAuthNoPriv", "Unknown user name", SnmpStats::kUnknownUserNames},
      {"-u remote -l authNoPriv -a MD5 -A maplesyrup", "Unknown user name",
       SnmpStats::kUnknownUserNames},
      {"-u guest -l authNoPriv -a MD5 -A auth-secret", "Unsupported security level",
       SnmpStats::kUnsupportedSecLevels},
      {"-u md5 -l authPriv -a MD5 -A auth-secret -x DES -X priv-secret",
       "Unsupported security level", SnmpStats::kUnsupportedSecLevels},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.security);
    // Several cases raise the same counter, so it is read afresh before each request. The exact
    // step of one holds because the managers run without retries.
    const uint32_t before = KWSnmpGetStatistics().Get(c.counter);
    EXPECT_THAT(Get(c.security), HasSubstr(c.report));
    EXPECT_EQ(KWSnmpGetStatistics().Get(c.counter), before + 1);
  }

  KWGetUserStore().EnableUser(master->GetEngineId(), "off");
  EXPECT_EQ(Get("-u off -l noAuthNoPriv"), kValue);
}

TEST_F(UserSecurity, ARemoteUsersKeysOpenNothingEvenUnderItsOwnEngineId) {
  Accept({AddRfcUser("127.0.0.1 remote", "MD5")});
  // The name and password are right, and -e names the very engine that the user's key was made
  // for. The agent must still not answer for an engine that it is not.
  EXPECT_NE(Get(std::string("-t 1 -u remote -l authNoPriv -a MD5 -A maplesyrup -e 0x") +
                kRfcEngineIdText),
            kValue);
  EXPECT_GT(KWSnmpGetStatistics().Get(SnmpStats::kUnknownEngineIds), 0);
}

TEST_F(UserSecurity, EngineTimeRunsOnThroughAWarmRestart) {
  // The uptime counts hundredths of a second, so 200 means two seconds. An engine time that began
  // again at the warm restart would most likely fall short of the 2 expected below.
  ASSERT_TRUE(WaitFor([] { return KWGetSysUpTime() >= 200; }));
  const uint32_t boots = master->GetEngineBoots();
  agent_.WarmBoot();
  ASSERT_EQ(Get(kAlice), kValue);
  EXPECT_EQ(LocalUser("alice")->EngineBoots(), boots);
  EXPECT_GE(LocalUser("alice")->EngineTime(), 2);

  agent_.ColdBoot();
  ASSERT_EQ(Get(kAlice), kValue);
  EXPECT_EQ(LocalUser("alice")->EngineBoots(), boots + 1);
  // A cold restart sets the time back, so it may not exceed the new uptime. The extra second
  // allows for rounding: at an uptime of 150 the limit is 1 + 1 = 2.
  EXPECT_LE(LocalUser("alice")->EngineTime(), KWGetSysUpTime() / 100 + 1);
  EXPECT_EQ(LocalUser("")->EngineBoots(), 0);
}

TEST_F(UserSecurity, DeferredKeysTakeEffectAfterTheNextResponse) {
  UserStore& store = KWGetUserStore();
  const std::string& engine = master->GetEngineId();
  // Neither an unknown user nor a key of the wrong length is taken: "short" has 5 octets, where a
  // SHA key has 20.
  EXPECT_FALSE(store.DeferKeyChange(engine, "nobody", LocalShaKey("new-secret"), 0));
  EXPECT_FALSE(store.DeferKeyChange(engine, "alice", "short", 0));
  ASSERT_TRUE(store.DeferKeyChange(engine, "alice", LocalShaKey("new-secret"), 0));
  // The last argument selects the key, 0 for authentication and 1 for privacy. DES takes 16 octets
  // of key material, so the 20 that SHA yields are cut.
  ASSERT_TRUE(store.DeferKeyChange(engine, "alice", LocalShaKey("new-privacy").substr(0, 16), 1));

  const std::string renewed = "-u alice -l authPriv -a SHA -A new-secret -x DES -X new-privacy";
  // The order of these four requests matters. The new passwords fail first, and that Report must
  // not trigger the change. The old ones then work once more, and the response to them is what
  // puts the new keys in force.
  EXPECT_THAT(Get(renewed), HasSubstr("Authentication failure"));
  EXPECT_EQ(Get(kAlice), kValue);
  EXPECT_THAT(Get(kAlice), HasSubstr("Authentication failure"));
  EXPECT_EQ(Get(renewed), kValue);
  EXPECT_FALSE(LocalUser("alice")->Attributes().keyChangePending);
  agent_.WarmBoot();
  EXPECT_EQ(Get(renewed), kValue);
}

TEST_F(UserSecurity, AUserMayChangeWhileItsRequestsAreInFlight) {
  // The deferred key equals the present one, so a change may take effect at any moment without
  // making the manager's password wrong.
  const std::string key = LocalUser("alice")->AuthKey();
  std::atomic<int> walks = 0;
  std::thread manager([&] {
    for (; walks < 10; ++walks) {
      // Every request is answered, by a response or by a Report.
      EXPECT_THAT(agent_.Snmp("snmpwalk -v3 " + kAlice, {".1"}).errors,
                  ::testing::Not(HasSubstr("Timeout")));
    }
  });
  // Alice is removed, added and given keys while the other thread walks. A walk that meets her
  // absence gets a Report, which passes, whereas a lost request would show as a timeout. Each
  // round ends with her stored, so the last Get must succeed.
  while (walks < 10) {
    Accept({"user remove alice", kAddAlice});
    for (int i = 0; i < 2000; ++i) {
      KWGetUserStore().DeferKeyChange(master->GetEngineId(), "alice", key, 0);
    }
  }
  manager.join();
  EXPECT_EQ(Get(kAlice), kValue);
}

using UsersOfADaemon = UsersFixture<Daemon>;

TEST_F(UsersOfADaemon, ARevokedUserStaysRevokedAfterACrash) {
  agent_.Append("agent.cfg", kAddAlice + "\nuser add bob\nuser remove bob\n");
  agent_.Start();
  // SIGKILL leaves no time to save on the way out, so only what was written as each command ran
  // can survive.
  agent_.Stop(SIGKILL);

  // The new configuration holds no user commands, so alice can come only from the user file, and
  // bob would come back if his removal had not reached it.
  agent_.Write("agent.cfg", "subagent load test_objects\n");
  agent_.Start();
  EXPECT_EQ(Get(kAlice), kValue);
  EXPECT_THAT(Get("-u bob -l noAuthNoPriv"), HasSubstr("Unknown user name"));
}

}  // namespace
}  // namespace velmora::testing
