#include "tests/console/fixture.h"
#include "tests/console/peer.h"
#include "tests/support/faults.h"

namespace velmora::testing {
namespace {

class Password : public ConsoleFixture {
 protected:
  static constexpr char kLegacyKey[] = "abcdefghijklmnopqrstuvw";

  bool Admits(const std::string& password) {
    Peer peer;
    const bool admitted = peer.LogIn(agent_.Port(), password);
    peer.Leave();
    return admitted;
  }

  void WriteLegacyFile(std::string password) {
    for (size_t i = 0; i < password.size(); ++i) {
      password[i] = static_cast<char>(~(password[i] ^ kLegacyKey[i % 23]));
    }
    agent_.Write("console.dat", password);
  }

  void Restart() {
    agent_.Stop();
    Start();
  }
};

TEST_F(Password, IsStoredEncryptedAndSurvivesARestart) {
  Start();
  const std::string tail(300, 'x');
  EXPECT_EQ(Run("password open  sesame " + tail), "");
  EXPECT_THAT(Run("password"), HasSubstr("Syntax: password"));
  EXPECT_THAT(agent_.Read("init.cfg"),
              ::testing::AllOf(HasSubstr("ConsolePassword"), Not(HasSubstr("sesame"))));
  Restart();
  EXPECT_TRUE(Admits("open sesame " + tail));
  EXPECT_FALSE(Admits("open sesame"));
}

TEST_F(Password, SaysWhenItCouldNotBeStored) {
  Start();
  Run("password first");
  {
    const FullDisk full(16);
    EXPECT_THAT(Run("password second"), HasSubstr("Failed to write the password to init.cfg"));
  }
  EXPECT_TRUE(Admits("second"));
}

TEST_F(Password, ComesFromTheLegacyFileOnlyWithItsKeyAndUntilOneIsSet) {
  const std::string legacy = "0123456789" + std::string(290, 'z');
  WriteLegacyFile(legacy);
  Start();
  EXPECT_THAT(agent_.Log(), HasSubstr("console.dat is not used"));
  EXPECT_FALSE(Admits(legacy.substr(0, 255)));
  EXPECT_THAT(agent_.Log(), HasSubstr("no user password has been defined yet."));

  agent_.Append(".keys", std::string("LegacyConsoleKey=") + kLegacyKey + "\n");
  Restart();
  EXPECT_TRUE(Admits(legacy.substr(0, 255)));

  WriteLegacyFile("");
  Restart();
  EXPECT_TRUE(Admits(""));

  agent_.Stop();
  Start("ConsolePassword=damaged\n");
  EXPECT_FALSE(Admits(""));
}

}  // namespace
}  // namespace velmora::testing
