/*
 * Starts the built daemon as a process of its own and judges it by exit status, error output, log,
 * traps and the files it leaves. Some tests keep it running and talk to it by SNMP, others run it
 * to its end with chosen options. Settings and scripts are written before a start, since they
 * steer that start. The journal tests share a pair of steps: one kills a daemon that has
 * journalled a change, the other demands that the next start brings the change back.
 */
#include <csignal>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/master/fixture.h"
#include "tests/support/crash_points.h"
#include "tests/support/ports.h"
#include "tests/support/trapd.h"
#include "tests/support/udp_socket.h"

namespace velmora::testing {
namespace {

// The shell's way to report death by a signal: 128 + 9 = 137.
constexpr int kKilled = 128 + SIGKILL;

/// As a saved script writes octets: "41 62".
std::string Hex(const std::string& text) {
  std::string hex;
  // Unsigned, because a negative char would index before the digits. 'A' is 0x41, so the shift
  // gives "4" and the mask "1".
  for (const unsigned char c : text) {
    hex += (hex.empty() ? "" : " ") +
           std::string{"0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 15]};
  }
  return hex;
}

/// From the mask of ignored signals in /proc/PID/status.
bool Ignores(pid_t process, int signal) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    // Signal n is bit n - 1 of the hexadecimal mask: SIGHUP, 1, is bit 0 and SIGINT, 2, is bit 1.
    // The 7 skips the label, and stoull skips the white space after it.
    if (line.starts_with("SigIgn:"))
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  }
  // Also reached when the file could not be opened, as the first getline then fails.
  throw std::runtime_error("no such process");
}

class Velmorad : public ::testing::Test {
 protected:
  /// Runs it to its end, in the daemon's directories. Later options override those.
  Outcome RunWith(std::vector<std::string> options) const {
    options.insert(options.begin(),
                   {BuiltProgram("velmorad"), "--root", daemon_.RootDir(), "--config", "../config",
                    "--port", std::to_string(daemon_.Port())});
    return RunProgram(options);
  }

  /// Leaves a journal whose sysContact, "journalled", is in no other script.
  void CrashWithAJournal() {
    daemon_.Append("init.cfg", "JournalInterval=1\nRestoreState=true\n");
    daemon_.Write("agent.cfg", std::string("subagent load test_alpha\n") + kWritableSystem);
    daemon_.Start();
    ASSERT_TRUE(SetContact(daemon_, "journalled"));
    // "6a 6f 75 72" is "jour" in hex. A kill before both files are there would leave nothing to
    // recover.
    ASSERT_TRUE(WaitFor([&] {
      return Count(daemon_.Read("journal.state"), "6a 6f 75 72") > 0 && daemon_.Has("journal.cfg");
    }));
    ASSERT_EQ(daemon_.Stop(SIGKILL), kKilled);
    // With an empty script, the modules, the community and the contact can come back only from the
    // journal.
    daemon_.Write("agent.cfg", "");
  }

  void ExpectRecovery() {
    // The log runs on across starts, so only the difference counts.
    const int recoveries = Count(daemon_.Log(), "Recovered journal");
    daemon_.Start();
    EXPECT_EQ(Count(daemon_.Log(), "Recovered journal"), recoveries + 1);
    EXPECT_EQ(Contact(daemon_), "\"journalled\"\n");
    EXPECT_EQ(daemon_.Stop(SIGTERM), 0);
    // An orderly stop leaves no journal, or the next start would recover one without need.
    EXPECT_FALSE(daemon_.Has("journal.cfg") || daemon_.Has("journal.state"));
  }

  Daemon daemon_;
};

// A hang-up as well: closing the terminal that runs it must lose nothing either.
TEST_F(Velmorad, MakesItsLogDirectoryAndEndsInOrderOnASignal) {
  // This removes only an empty directory, so it must come before the first start, which logs
  // there.
  std::filesystem::remove(daemon_.RootDir() + "/../log");
  const Trapd trapd;
  daemon_.Append("init.cfg", "RestoreState=true\n");
  daemon_.Write("agent.cfg", "trapdest add " + trapd.Address() + " public\n" + kWritableSystem);
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (const int signal : signals) {
    SCOPED_TRACE(signal);
    daemon_.Start();
    // Differs from the round before, so that a state file left by that round cannot pass for this
    // one's save.
    const std::string contact = "stopped by " + std::to_string(signal);
    ASSERT_TRUE(SetContact(daemon_, contact));
    EXPECT_EQ(daemon_.Stop(signal), 0);
    EXPECT_EQ(daemon_.Child().Errors(), "");
    EXPECT_THAT(daemon_.Read("agent.state"), HasSubstr(Hex(contact)));
  }
  const std::string log = daemon_.Log();
  EXPECT_EQ(Count(log, "Sending terminate trap"), std::size(signals));
  EXPECT_EQ(Count(log, "Agent terminated - sysUpTime is "), std::size(signals));
  // The daemon may have ended before its last trap is recorded, hence the wait.
  EXPECT_TRUE(WaitFor([&] { return Count(trapd.Received(), "|6|.38|") == std::size(signals); }))
      << trapd.Received();
}

// By convention an ignore that it inherits stands, so that "nohup velmorad" outlives its terminal.
TEST_F(Velmorad, ASignalThatItWasStartedToIgnoreStaysIgnored) {
  const struct {
    int signal;
    std::vector<std::string> runner;
  } cases[] = {
      {SIGHUP, {"nohup"}},
      // As a shell starts a job in the background.
      {SIGINT, {"sh", "-c", "trap '' INT; exec \"$@\"", "sh"}},
  };
  daemon_.Append("init.cfg", "RestoreState=true\n");
  daemon_.Write("agent.cfg", kWritableSystem);
  // Both runners replace themselves by the daemon through exec, which keeps ignored signals
  // ignored and the process id the same. The last "sh" of the second runner only fills $0, so that
  // "$@" is the daemon's whole command line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    daemon_.Start(c.runner);
    EXPECT_TRUE(Ignores(daemon_.Child().Pid(), c.signal));
    daemon_.Child().Signal(c.signal);
    // A change that still succeeds shows that the daemon not only exists but serves. SIGTERM,
    // which was not ignored, must still end it with a save.
    EXPECT_TRUE(SetContact(daemon_, "after the signal"));
    EXPECT_FALSE(daemon_.Child().Ended());
    EXPECT_EQ(daemon_.Stop(SIGTERM), 0);
    EXPECT_THAT(daemon_.Read("agent.state"), HasSubstr(Hex("after the signal")));
  }
  EXPECT_EQ(Count(daemon_.Log(), "Agent terminated - sysUpTime is "), 2);
}

TEST_F(Velmorad, ASignalEndsEvenEndlessRestarts) {
  // Each start runs this script, which asks for the next start, so the signal has to get through
  // between or during restarts.
  daemon_.Write("agent.cfg", "coldboot\n");
  daemon_.Start();
  EXPECT_EQ(daemon_.Stop(SIGTERM), 0);
}

TEST_F(Velmorad, LeavesTheSignalsToTheProgramsThatModulesStart) {
  daemon_.Write("agent.cfg", "subagent load test_alpha\nterminate\n");
  // Each shell sends the signal to itself. Had it inherited the signal as ignored or blocked, it
  // would live on and report 0. Killed, it makes system() return the signal's number, 15 or 13.
  daemon_.Append("init.cfg", "alpha.init=!kill -TERM $$\nalpha.close=!kill -PIPE $$\n");
  ASSERT_EQ(RunWith({}).status, 0);
  for (const int signal : {SIGTERM, SIGPIPE}) {
    EXPECT_THAT(daemon_.Log(), HasSubstr("The shell ended with " + std::to_string(signal) + "."));
  }
}

TEST_F(Velmorad, SaysWhyItCannotStart) {
  // Holds the daemon's port, so that even the last case, which adds no option, fails. Status 2
  // stands for a bad command line, 1 for a start that failed.
  const UdpSocket taken(daemon_.Port());
  const struct {
    std::vector<std::string> options;
    int status;
    const char* error;
  } cases[] = {{{"--bogus"}, 2, "--bogus"},
               {{"stray"}, 2, "stray"},
               {{"--root", ""}, 2, "required"},
               {{"--port", "65536"}, 2, "65536"},
               {{"--port", "16x"}, 2, "16x"},
               {{"--root", "/no/such/root"}, 1, "/no/such/root: No such file"},
               {{"--config", daemon_.Path("oid")}, 1, "oid/init.cfg: No such file"},
               {{}, 1, "Could not bind to port"}};
  for (const auto& c : cases) {
    const Outcome outcome = RunWith(c.options);
    EXPECT_EQ(outcome.status, c.status) << c.error;
    EXPECT_THAT(outcome.errors, HasSubstr(c.error));
  }
  // A start with the wrong directory must not leave a fresh settings file there.
  EXPECT_FALSE(daemon_.Has("oid/init.cfg"));
}

// The first thing a start does with the directory is to lock it, and one that cannot writes
// nothing there and reads nothing for writing.
TEST_F(Velmorad, ASecondAgentOnTheSameDirectoryWritesNothing) {
  daemon_.Write("agent.cfg", "user add alice sha hunter2hunter2\n");
  daemon_.Start();
  daemon_.Write("agent.cfg", "");
  const CrashPoints::Tree before = CrashPoints::Take(daemon_.Path());
  // The second spelling leads to the same directory, so comparing path names would not be enough.
  // A fresh port makes sure that the refusal comes from the lock and not from a failed bind.
  for (const std::string& config : {daemon_.Path(), daemon_.Path("oid/..")}) {
    const Outcome second = RunWith({"--config", config, "--port", std::to_string(FreshPort())});
    EXPECT_EQ(second.status, 1);
    EXPECT_THAT(second.errors, HasSubstr(") is in use by process " +
                                         std::to_string(daemon_.Child().Pid()) + "\n"));
    EXPECT_EQ(CrashPoints::Take(daemon_.Path()), before);
  }
  EXPECT_EQ(daemon_.Stop(SIGTERM), 0);
  daemon_.Start();  // the lock went with the first
  EXPECT_EQ(daemon_.Stop(SIGTERM), 0);
}

// No redirect reads or writes what a save writes beside init.cfg.
TEST_F(Velmorad, ARedirectToTheNameOfATemporaryLosesNothing) {
  daemon_.Append("init.cfg", "LogLevel=3\nK__file=init.cfg.tmp\n");
  daemon_.Write("init.cfg.tmp", "K=precious\n");
  // Taken before the start, which rewrites the file with its new boot count.
  const std::string lines = daemon_.Read("init.cfg");
  daemon_.Start();
  EXPECT_EQ(daemon_.Stop(SIGTERM), 0);
  const std::string init = daemon_.Read("init.cfg");
  // Cuts out each line with its line end: in "LogLevel=3\n" the end is at 10 and the piece has 11
  // characters. Checking line by line allows the save to reorder them.
  for (size_t start = 0, end; (end = lines.find('\n', start)) != lines.npos; start = end + 1) {
    EXPECT_THAT(init, HasSubstr(lines.substr(start, end - start + 1)));
  }
  EXPECT_THAT(init, HasSubstr("EngineBoots=1\n"));
  EXPECT_EQ(daemon_.Read("init.cfg.tmp"), "K=precious\n");
  EXPECT_THAT(daemon_.Log(), HasSubstr("K__file names \"init.cfg.tmp\", which is the name of a "
                                       "temporary: it is neither read nor written as settings"));
}

TEST_F(Velmorad, AnswersHelpAndVersion) {
  for (const auto& [option, text] :
       {std::pair("--help", "Usage: velmorad"), std::pair("--version", "velmorad 1.")}) {
    const Outcome outcome = RunWith({option});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(outcome.output, ::testing::StartsWith(text));
  }
}

TEST_F(Velmorad, AFailedRestartIsAFailure) {
  const UdpSocket taken(daemon_.Port());
  daemon_.Append("init.cfg", "UdpPort=-1\n");
  daemon_.Write("agent.cfg",
                "set inivar UdpPort=" + std::to_string(daemon_.Port()) + "\ncoldboot\n");
  // Not through RunWith, whose --port would make the first start fail on the taken port. Here that
  // start gets by with -1, and only the restart, after the script has set the port, meets the
  // socket.
  const Outcome outcome = RunProgram(
      {BuiltProgram("velmorad"), "--root", daemon_.RootDir(), "--config", daemon_.Path()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.errors, HasSubstr("cannot restart"));
}

TEST_F(Velmorad, RecoversTheJournalAfterAKill) {
  CrashWithAJournal();
  ExpectRecovery();
}

TEST_F(Velmorad, TheJournalOutlivesAKillDuringItsRecovery) {
  CrashWithAJournal();
  // While its state is replayed, and before the first new journal is complete.
  for (const std::string entry : {"alpha.restore", "alpha.save"}) {
    // The later line for a name wins, so "echo" disarms the crash again. Without that, the second
    // round would die in the restore and never reach the save.
    daemon_.Append("init.cfg", entry + "=crash\n");
    ASSERT_EQ(RunWith({}).status, kKilled) << entry;
    daemon_.Append("init.cfg", entry + "=echo\n");
  }
  ExpectRecovery();
}

TEST_F(Velmorad, TheJournalOutlivesAKillDuringTheLastSave) {
  CrashWithAJournal();
  // The journal's own first save arms the crash for the save at shutdown.
  daemon_.Write("arm", "set inivar alpha.save=crash\nterminate\n");
  // The first save runs "arm", which sets the crash for the next save and ends the agent. With an
  // interval of 3600 no timed save comes between, so the one at shutdown is hit.
  daemon_.Append("init.cfg", "JournalInterval=3600\nalpha.save=config execute arm\n");
  ASSERT_EQ(RunWith({}).status, kKilled);
  daemon_.Append("init.cfg", "alpha.save=echo\n");
  ExpectRecovery();
}

}  // namespace
}  // namespace velmora::testing
