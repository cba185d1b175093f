// OpenSSL's old Blowfish functions share nothing with the way that the agent sets up its cipher.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <csignal>
#include <filesystem>

#include <openssl/blowfish.h>

#include "tests/snmp/users/fixture.h"
#include "tests/support/faults.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The key has 29 characters, the length that the agent gives a key of its own making.
const std::string kKey = "0123456789abcdefghijklmnopqrs";
const std::string kKeys = "UserFileKey=" + kKey + "\n";
constexpr char kNotSaved[] = "Could not write the user file";
constexpr char kRefused[] = "No user is added, removed or saved until .keys holds the key";

/// The line of the user file for a plaintext, which is filled up with blanks.
std::string Line(std::string plain) {
  BF_KEY key;
  BF_set_key(&key, static_cast<int>(kKey.size()),
             reinterpret_cast<const unsigned char*>(kKey.data()));
  // The length is rounded up to whole blocks of 8 octets: 28 characters become 32, while 40 stay
  // 40 and get no blanks.
  plain.resize((plain.size() + 7) / 8 * 8, ' ');
  std::string line = "User=";
  for (size_t at = 0; at < plain.size(); at += 8) {
    unsigned char block[8];
    BF_ecb_encrypt(reinterpret_cast<const unsigned char*>(&plain[at]), block, &key, BF_ENCRYPT);
    for (const unsigned char octet : block) {
      // Each octet becomes two hexadecimal digits and a blank, so a block takes 24 characters. The
      // last blank then gives way to the newline, which is why the plaintext must not be empty.
      line += {"0123456789abcdef"[octet >> 4], "0123456789abcdef"[octet & 15], ' '};
    }
  }
  line.back() = '\n';
  return line;
}

// Puts the total length in front as three digits. Adding 1000 and dropping the first digit keeps
// the zeros: 25 characters give 1025 and so "025". The fields may hold 999 characters at most.
std::string Record(const std::string& fields) {
  return Line(std::to_string(1000 + fields.size()).substr(1) + fields);
}

/// An enabled user without authentication, with a name of three characters.
std::string PlainUser(const std::string& name) {
  return Record("5 ABCDE8 10.1.2.33 " + name + "1 a");
}

class UserFile : public UsersTest {
 protected:
  UserFile() { agent_.Write(".keys", kKeys); }
};

TEST_F(UserFile, HoldsExactlyTheRecordsThatBlowfishMakes) {
  agent_.Start();
  Accept({AddRfcUser("10.1.2.3 sha", "SHA"), AddRfcUser("10.1.2.3:1162 md5", "MD5"),
          "user add nobody"});
  KWGetUserStore().DisableUser(kRfcEngineId, "md5");
  const std::string local =
      "21" + master->GetEngineId() + "15127.0.0.1:" + std::to_string(agent_.Port()) + "6 nobody1 a";
  agent_.Stop();

  // The records are expected in the order md5, nobody, sha, although sha was added first. The
  // disabled user ends in "i" and the others in "a", and the port 162 is written out where the
  // command gave none.
  EXPECT_EQ(agent_.Read(".users"),
            Line("08312" + kRfcEngineId + "1310.1.2.3:11623 md53 MD516" + kRfcMd5Key + "3 DES16" +
                 kRfcMd5Key + "1 i") +
                Record(local) +
                Line("08612" + kRfcEngineId + "1210.1.2.3:1623 sha3 SHA20" + kRfcShaKey +
                     "3 DES16" + kRfcShaKey.substr(0, 16) + "1 a"));
  // An exact comparison, so that a single extra bit for the group or for others fails the test.
  EXPECT_EQ(fs::status(agent_.Path(".users")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_THAT(agent_.Log(), Not(HasSubstr(kKey)));
}

TEST_F(UserFile, AFileFromElsewhereLoadsWithItsKeysAsTheyAre) {
  // Two columns hold a field's length, so 99 characters are the longest name that a record can
  // carry.
  const std::string long_name(99, 'n');
  // 3 digits and 37 characters fill five blocks exactly, so this record has no blanks at its end
  // to stop at.
  const std::string whole_blocks = Line("0375 ABCDE1210.1.2.3:16211exactly-fit1 a");
  ASSERT_EQ(whole_blocks.size(), 5 + 3 * 40);
  agent_.Append("init.cfg", "UserFile=brought.users\n");
  // The privacy key is not one that goes with the SHA key, so it would change if the agent
  // calculated keys again on loading. Further on, bob's length is filled with a blank instead of a
  // zero, and his second record has the same engine and name but another address.
  agent_.Write("brought.users", Record("5 ABCDE8 10.1.2.399" + long_name + "3 SHA20" + kRfcShaKey +
                                       "3 DES16" + kRfcMd5Key + "1 i") +
                                    whole_blocks + Line(" 255 ABCDE8 10.1.2.33 bob1 a") +
                                    Record("5 ABCDE8 10.9.9.93 bob1 a"));
  agent_.Start();

  EXPECT_EQ(StoredNames(), Names({"bob", "exactly-fit", long_name}));
  // The first of bob's two records counts, and an address without a port means port 162.
  EXPECT_TRUE(KWGetUserStore().FindUserAt("bob", {vok::IpAddr("10.1.2.3"), 162}));
  const auto user = KWGetUserStore().FindUser("ABCDE", long_name);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->AuthKey(), kRfcShaKey);
  EXPECT_EQ(user->PrivKey(), kRfcMd5Key);
  EXPECT_FALSE(user->Attributes().enabled);

  // The duplicate must not bring the user back.
  Accept({"user remote remove 10.1.2.3 bob"});
  // The untouched user must be written back octet for octet. Of the four records two are left, so
  // bob's removal took his duplicate along.
  EXPECT_THAT(agent_.Read("brought.users"), ::testing::StartsWith(whole_blocks));
  EXPECT_EQ(Count(agent_.Read("brought.users"), "User="), 2);
}

TEST_F(UserFile, TheKeyIsMadeForTheFirstUser) {
  fs::remove(agent_.Path(".keys"));
  agent_.Start();
  // Neither a start nor a restart makes a key while there is no user to save. The first added user
  // does, and the key goes to .keys and not to init.cfg.
  agent_.WarmBoot();
  EXPECT_THAT(agent_.Read(".keys"), Not(HasSubstr("UserFileKey")));
  Accept({"user add alice"});
  EXPECT_THAT(agent_.Read(".keys"), ::testing::ContainsRegex("UserFileKey=[!-~]{29}\n"));
  EXPECT_THAT(agent_.Read("init.cfg"), Not(HasSubstr("UserFileKey")));
}

TEST_F(UserFile, DamagedRecordsAreKeptAndTheOthersLoad) {
  // The key reads these, but finds no user in them.
  const Names refused = {
      Record("5 ABCDE8 10.1.2.31 a"),
      Record("5 ABCDE8 10.1.2.30 1 a"),
      Record("5 ABCDE7 nowhere3 adr1 a"),
      Record("5 ABCDE8 10.1.2.33 key3 MD55 short1 a"),
  };
  // The refused records lie between two good ones, so bob loads only if reading goes on past them.
  std::string content = PlainUser("ann");
  for (const std::string& line : refused) content += line;
  agent_.Write(".users", content + PlainUser("bob"));
  agent_.Start();
  EXPECT_EQ(StoredNames(), Names({"ann", "bob"}));
  for (const char* warning : {"Could not read 4 of 6 records in .users",
                              "Could not retrieve address string", "Could not create user key"}) {
    EXPECT_THAT(agent_.Log(), HasSubstr(warning));
  }

  Accept({"user add cyd"});
  agent_.WarmBoot();
  EXPECT_EQ(StoredNames(), Names({"ann", "bob", "cyd"}));
  // Saving cyd rewrites the file with 3 users and the 4 refused records.
  EXPECT_EQ(Count(agent_.Read(".users"), "User="), 7);
  for (const std::string& line : refused) EXPECT_THAT(agent_.Read(".users"), HasSubstr(line));
  agent_.Stop();

  // These are no ciphertext: no key will ever read them, and they stand in nobody's way.
  const std::string good = PlainUser("cut");
  // The fourth line loses its last octet, which leaves 31 of 32 and so an incomplete block.
  const Names damaged = {"User=not hex\n", "User=\n", "User=01 02 03\n",
                         good.substr(0, good.size() - 4) + "\n", "User=0a\r0b\n"};
  content = agent_.Read(".users");
  for (const std::string& line : damaged) content += line;
  agent_.Write(".users", content);
  agent_.Start();
  Accept({"user add dan"});
  agent_.Stop();
  // The 7 records from before, the 5 damaged ones and dan make 13.
  EXPECT_EQ(Count(agent_.Read(".users"), "User="), 13);
  for (const std::string& line : damaged) {
    // The line with a carriage return is compared only up to it. The others hold none, so find
    // returns npos and substr keeps them whole.
    EXPECT_THAT(agent_.Read(".users"), HasSubstr(line.substr(0, line.find('\r'))));
  }

  // No key reads these, so each might be a user's under a key that is missing.
  const Names undecipherable = {
      Line("xyz5 ABCDE8 10.1.2.33 len1 a"),
      Line("9995 ABCDE8 10.1.2.33 len1 a"),
      Record("5 ABCDE8 10.1.2.33 run3 MD599short"),
      Record("5 ABCDE8 10.1.2.33 neg-21 a"),
  };
  // These follow the 13 records in the file and become numbers 14 to 17. Their lengths are not a
  // number, 999 for a short record, 99 with five characters left, and negative.
  content = agent_.Read(".users");
  for (const std::string& line : undecipherable) content += line;
  agent_.Write(".users", content);
  agent_.Start();
  EXPECT_EQ(StoredNames(), Names({"ann", "bob", "cyd", "dan"}));
  // The users that could be read stay loaded, but one undecipherable record is enough to refuse
  // changes, since a save could drop somebody's user.
  EXPECT_THAT(Agent::Run("user add eve"),
              HasSubstr("cannot read records 14, 15, 16 and 17 of the 17 in .users. No user is "
                        "added, removed or saved until"));
  agent_.Stop();
  EXPECT_EQ(agent_.Read(".users"), content);
}

TEST_F(UserFile, AStartWithTheWrongKeyLosesNoUser) {
  const std::string users = PlainUser("ann") + PlainUser("bob");
  agent_.Write(".users", users);
  const Names changes = {"user add cyd", "user remove ann", AddRfcUser("10.1.2.3 dan", "MD5"),
                         "user remote remove 10.1.2.3 bob"};
  int starts = 0;
  // The empty entry stands for a missing .keys. The others are a key that is too short and one
  // that has the right length but is wrong.
  for (const std::string& keys :
       Names{"", "UserFileKey=short\n", "UserFileKey=" + std::string(29, 'x')}) {
    SCOPED_TRACE(keys);
    if (keys.empty()) {
      fs::remove(agent_.Path(".keys"));
    } else {
      agent_.Write(".keys", keys);
    }
    agent_.Start();
    EXPECT_EQ(StoredNames(), Names{});
    for (const std::string& line : changes) {
      EXPECT_THAT(Agent::Run(line), HasSubstr(kRefused)) << line;
    }
    snmp::USMAttributes attributes;
    attributes.userName = "eve";
    // The store itself must refuse as well, not only the console commands in front of it.
    EXPECT_FALSE(KWGetUserStore().AddUser(attributes));
    EXPECT_FALSE(KWGetUserStore().SaveUsers());
    EXPECT_EQ(StoredNames(), Names{});
    agent_.Stop();
    // The log is kept from one start to the next, so the count must grow by one each time.
    EXPECT_EQ(Count(agent_.Log(), "Could not read 2 of 2 records"), ++starts);
    EXPECT_EQ(agent_.Read(".users"), users);
    // A refused change must neither make a key where there is none nor replace the one that is
    // there, as the right key could then be lost for good.
    if (keys.empty()) {
      EXPECT_FALSE(agent_.Has(".keys"));
    } else {
      EXPECT_EQ(agent_.Read(".keys"), keys);
    }
  }

  // Once the key is back, the agent that is running reads the records again before it writes.
  agent_.Start();
  // The agent started with the wrong key and has no users loaded. If it wrote cyd without first
  // reading the records again, ann and bob would be gone from the file.
  agent_.Write(".keys", kKeys);
  EXPECT_THAT(Agent::Run("user list"), HasSubstr("10.1.2.3:162         ann"));
  Accept({"user add cyd"});
  agent_.ColdBoot();
  EXPECT_EQ(StoredNames(), Names({"ann", "bob", "cyd"}));
}

TEST_F(UserFile, UsersAddedWhileTheKeyIsMissingAreRefusedUntilItIsBack) {
  const std::string yuri = "user add yuri MD5 yuripassword1";
  agent_.Start();
  Accept({"user add alice MD5 alicepassword1"});
  agent_.Stop();

  // Put back while the agent is stopped.
  fs::remove(agent_.Path(".keys"));
  agent_.Start();
  EXPECT_THAT(Agent::Run(yuri), HasSubstr(kRefused));
  agent_.Stop();
  EXPECT_FALSE(agent_.Has(".keys"));
  agent_.Write(".keys", kKeys);
  agent_.Start();
  EXPECT_EQ(StoredNames(), Names({"alice"}));

  // Lost and put back while it runs.
  fs::remove(agent_.Path(".keys"));
  // The key vanishes while alice is loaded and could still be written. Making a new key here would
  // leave two keys in play once the old one is put back.
  EXPECT_THAT(Agent::Run(yuri), HasSubstr(kRefused));
  EXPECT_FALSE(agent_.Has(".keys"));
  agent_.Write(".keys", kKeys);
  Accept({yuri});
  agent_.Stop();
  agent_.Start();
  EXPECT_EQ(StoredNames(), Names({"alice", "yuri"}));
  EXPECT_EQ(Get("-u yuri -l authNoPriv -a MD5 -A yuripassword1"), kValue);
}

TEST_F(UserFile, AFileThatCouldNotBeReadIsNeverWritten) {
  agent_.Write(".users", PlainUser("ann"));
  {
    // Permission bits do not stop root from reading, so the load fails as intended only under an
    // ordinary user.
    const OrdinaryUser user(fs::path(agent_.Path()).parent_path());
    fs::permissions(agent_.Path(".users"), fs::perms::owner_write);
    agent_.Start();
    // The file can be read again, yet the save must still be refused: what counts is that its
    // records were not loaded at the start.
    fs::permissions(agent_.Path(".users"), fs::perms::owner_read, fs::perm_options::add);
    EXPECT_THAT(Agent::Run("user add bob"), HasSubstr(kNotSaved));
    agent_.Stop();
  }
  EXPECT_EQ(agent_.Read(".users"), PlainUser("ann"));
  EXPECT_THAT(agent_.Log(), HasSubstr("Not writing .users, which could not be read"));
}

TEST_F(UserFile, TheCommandsSayWhenASaveFails) {
  agent_.Start();
  Accept({"user add ann", AddRfcUser("10.1.2.3 bob", "MD5"), "user add cyd"});
  const std::string before = agent_.Read(".users");
  {
    // Here the commands can report only that the write failed. The changes themselves stay in
    // memory, unlike those refused for want of the key.
    const FullDisk full(10);
    for (const std::string& line :
         Names{"user add dan", "user remove ann", AddRfcUser("10.1.2.3 eve", "MD5"),
               "user remote remove 10.1.2.3 bob"}) {
      EXPECT_THAT(Agent::Run(line), HasSubstr(kNotSaved)) << line;
    }
  }
  agent_.Write(".keys", "UserFileKey=short\n");
  EXPECT_THAT(Agent::Run("user remove cyd"), HasSubstr(kRefused));
  EXPECT_EQ(agent_.Read(".users"), before);

  agent_.Write(".keys", kKeys);
  agent_.WarmBoot();
  // Dan and eve are there and ann and bob are gone, so the changes were saved after all once that
  // was possible. Cyd's removal was refused outright, so cyd stays.
  EXPECT_EQ(StoredNames(), Names({"cyd", "dan", "eve"}));
}

using UserFileOfADaemon = UsersFixture<Daemon>;

TEST_F(UserFileOfADaemon, WithoutTheLegacyCiphersNothingIsWrittenOrLost) {
  agent_.Write(".keys", kKeys);
  agent_.Write(".users", PlainUser("ann"));
  agent_.Append("agent.cfg", "user add alice SHA auth-secret DES priv-secret\n");
  // OpenSSL looks for its provider modules in this directory, which has none, so the legacy
  // ciphers cannot load. The daemon inherits the variable when it starts. It is unset afterwards
  // so that the managers, which need DES themselves, still find theirs.
  setenv("OPENSSL_MODULES", agent_.RootDir().c_str(), 1);
  agent_.Start();
  unsetenv("OPENSSL_MODULES");

  EXPECT_EQ(Get("-u alice -l authNoPriv -a SHA -A auth-secret"), kValue);
  EXPECT_THAT(Get("-u alice -l authPriv -a SHA -A auth-secret -x DES -X priv-secret"),
              HasSubstr("Decryption error"));
  // An orderly stop is a chance to save, and even then ann's record must stay as it was, although
  // alice was added in memory.
  EXPECT_EQ(agent_.Stop(SIGTERM), 0);
  EXPECT_EQ(agent_.Read(".users"), PlainUser("ann"));
  EXPECT_THAT(agent_.Log(), HasSubstr("OpenSSL has no Blowfish"));
  EXPECT_THAT(agent_.Log(), HasSubstr("OpenSSL has no DES"));
}

}  // namespace
}  // namespace velmora::testing
