// Names for port ranges, from pdesc.cfg.

#include <filesystem>

#include "tests/netif/fixture.h"

namespace velmora::testing {
namespace {

using PortNames = NetifTest;

constexpr char kUndefined[] = "Undefined Protocol";
constexpr char kSummary[] = "An error occured while processing the protocol definition file.";

TEST_F(PortNames, NameExactRangesAndSkipWhatIsWrong) {
  agent.Write("pdesc.cfg",
              "# a comment\n"
              "80\t80  web traffic on port 80 \n"
              "20 21 ftp\n"
              "#glued\n"          // 4
              "\n"                // 5
              " 1 2 indented\n"   // 6
              "0 10 zero\n"       // 7
              "-5 10 negative\n"  // 8
              "50 40 backwards\n"
              "60000 65536 beyond\n"
              "70 70\n"
              "150 160 inner\n"
              "100 200 outer\n"
              "300 400 first\n"
              "300 350 second\n"
              "65535 65535x last");
  Start();
  // A lookup needs the exact range: 20 to 20 has no name although 20 to 21 is ftp. Blanks before a
  // name are dropped and those behind it kept. The last two answers do not come from the file.
  const struct {
    int low, high;
    const char* name;
  } cases[] = {
      {20, 21, "ftp"},
      {80, 80, "web traffic on port 80 "},
      {100, 200, "outer"},
      {300, 400, "first"},
      {65535, 65535, "last"},
      {20, 20, kUndefined},
      {150, 160, kUndefined},
      {300, 350, kUndefined},
      {-5, 10, kUndefined},
      {60000, 65536, kUndefined},
      {10, 5, "Invalid port range"},
      {0, 65535, "All Protocols"},
  };
  for (const auto& c : cases) EXPECT_STREQ(KWGetProtocolDesc(c.low, c.high), c.name);

  const std::string log = agent.Log();
  EXPECT_EQ(Count(log, "Invalid protocol description at line"), 8);
  for (int line = 4; line <= 11; ++line) {
    EXPECT_THAT(log, HasSubstr("at line " + std::to_string(line) + " (pdesc.cfg)"));
  }
  EXPECT_THAT(log, HasSubstr("Invalid Protocol description: 150 160 inner (duplicate port)"));
  // Refused lines do not make the file as a whole count as failed.
  EXPECT_THAT(log, Not(HasSubstr(kSummary)));
}

TEST_F(PortNames, KeepTheFirstFiveThousand) {
  std::string lines;
  for (int port = 5002; port > 0; --port) {
    lines += std::to_string(port) + " " + std::to_string(port) + " name\n";
  }
  agent.Write("pdesc.cfg", lines);
  Start();
  EXPECT_STREQ(KWGetProtocolDesc(3, 3), "name");
  EXPECT_STREQ(KWGetProtocolDesc(2, 2), kUndefined);
  EXPECT_EQ(Count(agent.Log(), "too many nodes - maximum is 5000."), 2);
}

TEST_F(PortNames, AMissingOrUnreadableFileIsLogged) {
  Start();
  EXPECT_STREQ(KWGetProtocolDesc(20, 21), kUndefined);
  EXPECT_THAT(agent.Log(), HasSubstr("Failed to open protocol defintion file \"pdesc.cfg\""));
  agent.Stop();

  // A directory can be opened for reading but not read, which leads to the read error instead of
  // the open error above.
  std::filesystem::create_directory(agent.Path("pdesc.cfg"));
  agent.Start();
  EXPECT_THAT(agent.Log(), HasSubstr("Protocol description file error at line: 1 (pdesc.cfg)"));
  EXPECT_EQ(Count(agent.Log(), kSummary), 2);
}

}  // namespace
}  // namespace velmora::testing
