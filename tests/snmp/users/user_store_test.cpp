// The store as a module uses it.

#include "tests/snmp/users/fixture.h"

namespace velmora::testing {
namespace {

class Store : public UsersTest {
 protected:
  void SetUp() override { agent_.Start(); }

  // Sets no engine ID and no password, so the store must supply the agent's own engine and refuse
  // any protocol that needs a key.
  static bool AddLocal(const std::string& name, snmp::AuthType auth = snmp::AuthType::kNone) {
    snmp::USMAttributes attributes(auth);
    attributes.userName = name;
    return KWGetUserStore().AddUser(attributes);
  }
};

TEST_F(Store, FindsUsersByNameEngineAndAddress) {
  Accept({AddRfcUser("192.0.2.1:1162 bob", "MD5"), "user add bob", "user add dave"});
  const UserStore& store = KWGetUserStore();
  const auto remote = store.FindUser(kRfcEngineId, "bob");
  ASSERT_TRUE(remote);

  // A null user starts the walk, and the user with the empty name comes first.
  EXPECT_EQ(store.FindNextUser(nullptr), LocalUser(""));
  // A name alone finds the first of the users who share it, here the remote bob, and FindNextUser
  // leads on to the local one.
  EXPECT_EQ(store.FindUser("bob"), remote);
  EXPECT_EQ(store.FindNextUser(remote), LocalUser("bob"));
  // A name that is not stored finds the next one in order: "carol" leads to "dave", and "eve",
  // with nobody after it, to null.
  EXPECT_EQ(store.FindUser("carol"), LocalUser("dave"));
  EXPECT_EQ(store.FindUser("eve"), nullptr);
  EXPECT_EQ(store.FindNextUser(LocalUser("dave")), nullptr);
  EXPECT_EQ(store.FindUser(kRfcEngineId, "dave"), nullptr);
  EXPECT_EQ(store.FindUserAt("bob", {vok::IpAddr("192.0.2.1"), 1162}), remote);
  EXPECT_EQ(store.FindUserAt("bob", {vok::IpAddr("192.0.2.1"), 162}), nullptr);
  EXPECT_EQ(store.FindUserAt("bob", {vok::IPADDRLOOPBACK, agent_.Port()}), LocalUser("bob"));
}

TEST_F(Store, AUserThatWasHandedOutOutlivesItsRemovalAndTheStore) {
  Accept({AddRfcUser("192.0.2.1 bob", "MD5"), "user add carol"});
  const auto kept = KWGetUserStore().FindUser("bob");
  ASSERT_TRUE(KWGetUserStore().RemoveUser(kRfcEngineId, "bob"));
  // The kept object is no longer in the store, so it has no successor and cannot be used to update
  // anything.
  EXPECT_EQ(KWGetUserStore().FindNextUser(kept), nullptr);
  EXPECT_FALSE(KWGetUserStore().UpdateTarget(*kept));
  // The restart replaces the users in the store, but the shared pointer keeps this one alive with
  // its key. Its password was not kept beside the key.
  agent_.WarmBoot();
  EXPECT_EQ(kept->AuthKey(), kRfcMd5Key);
  EXPECT_EQ(kept->Attributes().AuthPass(), "");
}

TEST_F(Store, TakesWhatARemoteEngineReported) {
  Accept({AddRfcUser("192.0.2.1 bob", "SHA")});
  UserStore& store = KWGetUserStore();
  // The copy is taken before the user is disabled, so it still says enabled. The update must take
  // over the boots, the time and the keys, but not that flag, or a late report would enable the
  // user again.
  snmp::Target reported = *store.FindUser("bob");
  reported.SetEngineBoots(7);
  reported.SetEngineTime(1234);
  reported.SetPrivKey(kRfcMd5Key);
  store.DisableUser(kRfcEngineId, "bob");

  ASSERT_TRUE(store.UpdateTarget(reported));
  const auto user = store.FindUser("bob");
  EXPECT_EQ(user->EngineBoots(), 7);
  EXPECT_EQ(user->EngineTime(), 1234);
  EXPECT_EQ(user->AuthKey(), kRfcShaKey);
  EXPECT_EQ(user->PrivKey(), kRfcMd5Key);
  EXPECT_FALSE(user->Attributes().enabled);
}

TEST_F(Store, RefusesUsersThatWouldNotLoadAgain) {
  // 99 characters is the most that the two-column length in the user file can state. One more
  // would be cut or misread on the next load, so it is refused at once.
  const std::string longest(99, 'u');
  EXPECT_TRUE(AddLocal(longest));
  EXPECT_FALSE(AddLocal(longest));
  EXPECT_FALSE(AddLocal(longest + "u"));
  EXPECT_FALSE(AddLocal(""));
  EXPECT_FALSE(AddLocal("no password", snmp::AuthType::kMd5));
  agent_.WarmBoot();
  EXPECT_EQ(StoredNames(), Names{longest});
}

}  // namespace
}  // namespace velmora::testing
