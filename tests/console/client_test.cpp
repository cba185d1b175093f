// velmora-console against velmorad.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>
#include <utility>

#include "console/session/protocol.h"
#include "console/session/server.h"
#include "tests/console/fixture.h"
#include "tests/console/peer.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using Options = std::vector<std::string>;

/// A program with a terminal for its input and output.
class OnTerminal {
 public:
  explicit OnTerminal(const Options& command) {
    grantpt(terminal_.Get());
    unlockpt(terminal_.Get());
    Options shell = {"sh", "-c", R"(exec "$@" <"$0" >"$0")", ptsname(terminal_.Get())};
    shell.insert(shell.end(), command.begin(), command.end());
    process.emplace(shell);
  }

  void Type(const std::string& text) { kwrt::WriteAll(terminal_.Get(), text); }

  [[nodiscard]] bool Shows(const std::string& text) {
    return WaitFor([&] {
      char bytes[4096];
      for (ssize_t length; (length = read(terminal_.Get(), bytes, sizeof bytes)) > 0;) {
        screen.append(bytes, length);
      }
      return screen.find(text) != std::string::npos;
    });
  }

  std::optional<Process> process;
  std::string screen;

 private:
  kwrt::UniqueFd terminal_{posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
};

class Client : public ::testing::Test {
 protected:
  void Start(const std::string& settings = "") {
    agent_.Append("init.cfg", settings);
    agent_.Start();
  }

  Options Command(const Options& options) const {
    Options command = {BuiltProgram("velmora-console"), "--port", std::to_string(agent_.Port())};
    command.insert(command.end(), options.begin(), options.end());
    return command;
  }
  Options Local() const { return Command({"--config", agent_.Path()}); }
  Options Remote(const std::string& password) const {
    agent_.Write("password", password + "\n");
    return Command({"--password-file", agent_.Path("password")});
  }

  static void ExpectOutput(const Outcome& outcome, const std::string& ending) {
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, "");
    EXPECT_THAT(outcome.output, EndsWith(ending));
  }
  static void ExpectFailure(const Outcome& outcome, const std::string& reason) {
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.errors, HasSubstr(reason));
    EXPECT_EQ(Count(outcome.errors, "\n"), 1);
  }

  Daemon agent_;
};

TEST_F(Client, LogsInEitherWay) {
  Start("ConsoleMaxPasswordRetries=0\n");
  ExpectFailure(RunProgram(Remote("open sesame")), "wrong password");
  EXPECT_THAT(agent_.Log(), HasSubstr("no user password has been defined yet."));

  ExpectOutput(RunProgram(Local(), "password open sesame\necho local"), ")\nlocal\n");
  ExpectOutput(RunProgram(Remote("open sesame"), "echo remote\n"), ")\nremote\n");
  Options piped = Command({"--password-file", "/dev/stdin"});
  piped.insert(piped.begin(), {"sh", "-c", R"(cat | "$@")", "sh"});
  ExpectOutput(RunProgram(piped, "open sesame\r\necho piped\n"), ")\npiped\n");
  ExpectOutput(RunProgram(Command({"--host", "127.0.0.2", "--config", agent_.Path()})), ")\n");

  ExpectFailure(RunProgram(Remote("open barley"), "terminate\n"), "wrong password");
  EXPECT_THAT(agent_.Log(), HasSubstr("excessive password failures."));
  ExpectFailure(RunProgram(Command({"--config", agent_.RootDir()})), "no temporary password");
  EXPECT_EQ(agent_.Stop(SIGTERM), 0);
}

TEST_F(Client, SendsLinesUntilQuit) {
  Start();
  ExpectOutput(RunProgram(Local(), "echo 'a\n\nquit\nb' \\\nc\n\n quit \necho no\n"),
               ")\na\n\nquit\nb c\n");

  const std::string longest = "echo " + std::string(qel::kMaxLine - 5, 'x');
  const Outcome outcome = RunProgram(Local(), longest + "\n" + longest + "x\necho no\n");
  ExpectFailure(outcome, "line too long");
  EXPECT_THAT(outcome.output, EndsWith(")\n" + longest.substr(5) + "\n"));
}

TEST_F(Client, GetsInRunAfterRun) {
  Start();
  for (int run = 0; run < 35; ++run) ExpectOutput(RunProgram(Local(), "echo in\n"), "\nin\n");
  EXPECT_THAT(agent_.Log(), Not(HasSubstr("Refusing")));
}

TEST_F(Client, PromptsOnATerminalAndShowsOutputBetweenCommands) {
  agent_.Write("agent.cfg", "password open sesame\n");
  Start();
  OnTerminal client(Command({}));
  ASSERT_TRUE(client.Shows("Password: "));
  client.Type("open sesame\n");
  ASSERT_TRUE(client.Shows("velmora> "));
  client.Type("echo 'a\n");
  ASSERT_TRUE(client.Shows("... "));
  client.Type("b'\nset snmptrace on\n");
  ASSERT_TRUE(client.Shows("SNMP trace on"));
  agent_.Snmp("snmpget -v2c -c public -t 0.1", {".1.3.6.1.2.1.1.5.0"});
  EXPECT_TRUE(client.Shows("127.0.0.1"));

  ExpectFailure(RunProgram(Local(), "terminate\n"), "console busy");
  EXPECT_THAT(agent_.Log(), HasSubstr("Refusing console request because a console is already"));

  client.Type("terminate\n");
  EXPECT_EQ(client.process->Wait(), 0);
  EXPECT_EQ(agent_.Child().Wait(), 0);
  EXPECT_THAT(client.screen, Not(HasSubstr("sesame")));
}

TEST_F(Client, SaysWhyTheAgentEndedTheSession) {
  Start("ConsoleIdleTimeout=3\n");
  OnTerminal idle(Local());
  EXPECT_TRUE(idle.Shows("Auto logout."));
  ExpectFailure({idle.process->Wait(), "", idle.process->Errors()}, "idle");

  OnTerminal cut_off(Local());
  ASSERT_TRUE(cut_off.Shows("velmora> "));
  EXPECT_EQ(agent_.Stop(SIGTERM), 0);
  ExpectFailure({cut_off.process->Wait(), "", cut_off.process->Errors()}, "ended the session");
}

TEST_F(Client, GivesAnImpostorNothingToTestAGuessAgainst) {
  using qel::RecordType;
  FakeAgent impostor;
  agent_.Write("password", "open sesame\n");
  Process client({BuiltProgram("velmora-console"), "--port", std::to_string(impostor.Port()),
                  "--password-file", agent_.Path("password")},
                 "echo secret\n");
  impostor.CallBack();
  // It has no temporary password, so it passes up the first try.
  std::optional<qel::Record> record = impostor.Next();
  ASSERT_TRUE(record && record->type == RecordType::kShare && record->payload.empty());
  impostor.Send(RecordType::kWrong, "");

  // The impostor follows the protocol with a guess.
  const std::optional<qel::Record> share = impostor.Next();
  ASSERT_TRUE(share && share->type == RecordType::kShare);
  const std::string scalar(32, '\x07');
  const std::unique_ptr<qel::Spake2> guess = qel::StartExchange(
      qel::Role::kAgent, qel::StretchPassword("open barley", impostor.stream).value(),
      impostor.stream, kwrt::AsBytes(scalar));
  ASSERT_TRUE(guess->Finish(share->payload));
  impostor.Send(RecordType::kShare, guess->Share());
  const std::optional<qel::Record> confirmation = impostor.Next();
  ASSERT_TRUE(confirmation && confirmation->type == RecordType::kConfirmation);
  EXPECT_FALSE(guess->Confirms(confirmation->payload));
  impostor.Send(RecordType::kWrong, "");
  EXPECT_EQ(impostor.Next(), std::nullopt) << "the client sends no line";
  ExpectFailure({client.Wait(), "", client.Errors()}, "wrong password");

  // Even the right password matches nothing that the impostor received.
  const std::string right = qel::StretchPassword("open sesame", impostor.stream).value();
  for (const kwrt::Bytes chosen : {kwrt::AsBytes(scalar), kwrt::Bytes()}) {
    const std::unique_ptr<qel::Spake2> check =
        qel::StartExchange(qel::Role::kAgent, right, impostor.stream, chosen);
    ASSERT_TRUE(check->Finish(share->payload));
    EXPECT_FALSE(check->Confirms(confirmation->payload));
  }
}

TEST_F(Client, RefusesAnAgentOfTheEarlierProtocolAtOnce) {
  FakeAgent old_agent;
  const auto start = qel::Clock::now();
  Process client({BuiltProgram("velmora-console"), "--port", std::to_string(old_agent.Port()),
                  "--config", agent_.Path()});
  old_agent.CallBack("");
  ExpectFailure({client.Wait(), "", client.Errors()}, "the agent speaks an older console protocol");
  EXPECT_LT(qel::Clock::now() - start, kLoginLimit);
}

TEST_F(Client, GivesUpWithoutAnAgent) { ExpectFailure(RunProgram(Local()), "no answer"); }

TEST_F(Client, OutwaitsAStrayRequest) {
  Start("ConsoleIdleTimeout=0\n");
  Peer silent;
  silent.Request(agent_.Port());
  silent.Accept();
  ExpectOutput(RunProgram(Local(), "echo in\n"), "\nin\n");
}

/// Sends requests from each sender in turn for the time given, and hangs up on every call back.
int Flood(std::list<Peer>& senders, uint16_t agent_port, std::chrono::seconds length) {
  int calls = 0;
  for (const auto end = qel::Clock::now() + length; qel::Clock::now() < end;) {
    for (Peer& sender : senders) {
      sender.Request(agent_port);
      calls += sender.HangUpOnCalls(1ms);
    }
  }
  for (Peer& sender : senders) calls += sender.HangUpOnCalls(100ms);
  return calls;
}

TEST_F(Client, GetsInRightAfterAFloodOfRequests) {
  agent_.Write("agent.cfg", "password open sesame\n");
  Start();
  // Three at once to an address, then one a second; eight at once in all, then four a second.
  const struct {
    int senders;
    int most_calls;
  } floods[] = {{1, 3 + 2 + 1}, {24, 8 + 2 * 4 + 1}};
  for (const auto& flood : floods) {
    SCOPED_TRACE(flood.senders);
    std::list<Peer> senders;
    for (int host = 0; host < flood.senders; ++host) {
      senders.emplace_back(("127.0.0." + std::to_string(1 + host * 10)).c_str());
    }
    const int calls = Flood(senders, agent_.Port(), 2s);
    EXPECT_GT(calls, 0);
    EXPECT_LE(calls, flood.most_calls);

    // From the address that flooded, when there was one.
    const auto start = qel::Clock::now();
    ExpectOutput(RunProgram(Remote("open sesame"), "echo in\n"), "\nin\n");
    EXPECT_LT(qel::Clock::now() - start, 3s);
  }
}

/// Takes every call back that it can get and says nothing until the agent hangs up, then asks
/// again at once, until stopped. Counts the calls that it took.
class SilentHolder {
 public:
  SilentHolder(const char* address, uint16_t agent_port, std::atomic<int>& calls)
      : peer_(address), thread_([this, agent_port, &calls](const std::stop_token& stop) {
          while (!stop.stop_requested()) {
            peer_.Request(agent_port);
            if (!peer_.AwaitCall(100ms)) continue;
            ++calls;
            for (char ignored[256]; !stop.stop_requested();) {
              if (Readable(peer_.Socket(), 100ms) &&
                  recv(peer_.Socket(), ignored, sizeof ignored, 0) <= 0) {
                break;
              }
            }
          }
        }) {}

 private:
  Peer peer_;
  std::jthread thread_;
};

/// How many threads and descriptors a process has.
std::pair<long, long> Holdings(pid_t process) {
  const auto count = [&](const char* what) {
    const std::string path = "/proc/" + std::to_string(process) + '/' + what;
    return std::distance(std::filesystem::directory_iterator(path), {});
  };
  return {count("task"), count("fd")};
}

TEST_F(Client, GetsInWhilePeersWithoutThePasswordHoldLogins) {
  agent_.Write("agent.cfg", "password open sesame\n");
  Start("ConsoleIdleTimeout=0\n");
  const auto [threads, descriptors] = Holdings(agent_.Child().Pid());
  for (const std::vector<const char*>& addresses :
       {std::vector{"127.0.0.3"}, std::vector{"127.0.0.3", "127.0.0.4"}}) {
    SCOPED_TRACE(addresses.size());
    std::atomic<int> held = 0;
    std::list<SilentHolder> holders;
    // More of them than an address may have logins.
    for (const char* address : addresses) {
      for (int i = 0; i < 4; ++i) holders.emplace_back(address, agent_.Port(), held);
    }
    ASSERT_TRUE(WaitFor([&] { return held >= 3 * static_cast<int>(addresses.size()); }));

    // Long enough for every held login to end and be asked for again.
    for (const auto end = qel::Clock::now() + kLoginLimit + 2s; qel::Clock::now() < end;) {
      const auto start = qel::Clock::now();
      ExpectOutput(RunProgram(Local(), "echo in\n"), "\nin\n");
      ExpectOutput(RunProgram(Remote("open sesame"), "echo in\n"), "\nin\n");
      EXPECT_LT(qel::Clock::now() - start, 3s);
      const auto [threads_now, descriptors_now] = Holdings(agent_.Child().Pid());
      EXPECT_LE(threads_now, threads + SessionServer::kMaxLogins + 1);
      EXPECT_LE(descriptors_now, descriptors + 3 * SessionServer::kMaxLogins);
    }
    EXPECT_GE(held, 6 * static_cast<int>(addresses.size())) << "the holders held on";
  }
}

/// Another user, uid 2, who makes names in shared memory as fast as it can: the name that the
/// stash of a directory once had, and one beside each entry of the agent's that it sees. The child
/// makes system calls alone, as a child of a process with threads must.
class StashSquatter {
 public:
  explicit StashSquatter(const std::string& config_dir)
      : prefix_(kwrt::StashName(kStashPattern, config_dir).value()),
        old_name_(std::string(kDirectory) + prefix_) {
    pid_ = fork();
    if (pid_ == 0) Squat();
  }
  ~StashSquatter() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  static constexpr char kDirectory[] = "/dev/shm/";
  static constexpr size_t kRandomLength = 32;

  [[noreturn]] void Squat() const {
    constexpr uid_t kUser = 2;
    if (setgroups(0, nullptr) != 0 || setresgid(kUser, kUser, kUser) != 0 ||
        setresuid(kUser, kUser, kUser) != 0) {
      _exit(1);
    }
    for (;;) {
      for (int i = 0; i < 1000; ++i) Make(old_name_.c_str());
      const int directory = open(kDirectory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      alignas(dirent64) char entries[8192];
      for (long length;
           (length = syscall(SYS_getdents64, directory, entries, sizeof entries)) > 0;) {
        for (long at = 0; at < length;) {
          const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
          at += entry->d_reclen;
          const size_t name_length = strlen(entry->d_name);
          char beside[256];
          if (strncmp(entry->d_name, prefix_.c_str(), prefix_.size()) != 0 ||
              entry->d_name[prefix_.size()] != '.' || name_length < kRandomLength ||
              name_length + sizeof kDirectory > sizeof beside) {
            continue;
          }
          memcpy(beside, kDirectory, sizeof kDirectory - 1);
          memcpy(beside + sizeof kDirectory - 1, entry->d_name, name_length + 1);
          memset(beside + sizeof kDirectory - 1 + name_length - kRandomLength, 'f', kRandomLength);
          Make(beside);
        }
      }
      close(directory);
    }
  }

  static void Make(const char* path) {
    const int made = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made >= 0) close(made);
  }

  const std::string prefix_;
  const std::string old_name_;
  pid_t pid_;
};

TEST_F(Client, LogsInWithTheTemporaryPasswordWhileAnotherUserSquatsTheStash) {
  const std::string prefix = kwrt::StashName(kStashPattern, agent_.Path()).value();
  const std::string planted = "/dev/shm/" + prefix + ".1." + std::string(32, 'f');
  const std::shared_ptr<void> sweep(nullptr, [&](void*) {
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
      if (entry.path().filename().string().starts_with(prefix)) std::filesystem::remove(entry);
    }
  });
  for (const std::optional<uid_t> user : {std::optional<uid_t>(), std::optional<uid_t>(1)}) {
    SCOPED_TRACE(user ? "an agent that is not root" : "a root agent");
    std::filesystem::remove(agent_.Path("agent.log"));
    if (user) agent_.GiveTo(*user);
    {
      const kwrt::UniqueFd entry(open(planted.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
      ASSERT_EQ(fchown(entry.Get(), 2, 2), 0);
    }
    Start();
    EXPECT_THAT(agent_.Log(),
                HasSubstr("Console stash entry " + planted + " belongs to another user"));
    std::optional<StashSquatter> squatter;
    squatter.emplace(agent_.Path());
    for (int run = 0; run < 6; ++run) {
      ExpectOutput(RunProgram(agent_.AsItsUser(Local()), "echo in\n"), "\nin\n");
    }
    squatter.reset();
    EXPECT_EQ(agent_.Stop(SIGTERM), 0);
  }
}

TEST_F(Client, SendsWithoutPauseAcrossRestartsAndATerminate) {
  agent_.Write("agent.cfg", "subagent load test_console_commands\n");
  Start();
  const std::string commands =
      "guest greet\nsnmp walk .1\nset snmptrace off\ntrapdest list\nuser list\nconfig save\n";
  std::string input;
  for (int round = 0; round < 8; ++round) {
    input += "coldboot\n" + commands + "warmboot\n" + commands;
  }
  const Outcome outcome = RunProgram(Local(), input + "terminate\n" + commands);
  ExpectOutput(outcome, "");
  EXPECT_EQ(Count(outcome.output, "hello\n"), 16);
  EXPECT_THAT(outcome.output, Not(HasSubstr("Unknown command")));
  EXPECT_EQ(agent_.Child().Wait(), 0) << agent_.Child().Errors();
  EXPECT_EQ(Count(agent_.Log(), "Agent running"), 17);
}

}  // namespace
}  // namespace velmora::testing
