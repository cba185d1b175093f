// velmora-console against velmorad.
#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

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
  ExpectFailure(RunProgram(Remote("open sesame")), "or the agent has no console password");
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

TEST_F(Client, TellsTheLoserOfARaceBetweenRightPasswordsThatTheAgentHungUp) {
  agent_.Write("agent.cfg", "password open sesame\n");
  Start();
  const Options remote = Remote("open sesame");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // Each keeps its session a while, so that the loser cannot simply come after.
    Options holding = {"sh", "-c", R"((echo 'echo in'; sleep 2) | "$@")", "sh"};
    holding.insert(holding.end(), remote.begin(), remote.end());
    Process one(holding), other(holding);
    const int statuses[] = {one.Wait(), other.Wait()};
    const std::string errors[] = {one.Errors(), other.Errors()};
    ASSERT_EQ(statuses[0] + statuses[1], 1) << errors[0] << errors[1];
    const std::string& lost = errors[statuses[0] == 0 ? 1 : 0];
    EXPECT_THAT(lost, HasSubstr("the agent hung up during the login (another console may have"));
    EXPECT_THAT(lost, Not(HasSubstr("wrong password")));
  }
}

/// Console requests from `addresses` addresses of 127.0.0.0/8, each naming a port where nothing
/// listens, one every `gap`, until destroyed. One socket sends them all, each from the address that
/// it names (IP_PKTINFO), as a forger would.
class BlindFlood {
 public:
  BlindFlood(uint16_t agent_port, int addresses, std::chrono::microseconds gap)
      : thread_([=, this](const std::stop_token& stop) {
          const kwrt::UniqueFd sender(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
          const std::string request = MakeConsoleRequest(FreshPort());
          const sockaddr_in agent = vok::ToSockAddr({vok::IPADDRLOOPBACK, agent_port});
          for (auto next = qel::Clock::now(); !stop.stop_requested(); next += gap, ++sent) {
            const int n = sent % addresses;
            Send(sender.Get(), request, agent,
                 vok::IpAddr("127.1." + std::to_string(n / 250) + '.' +
                             std::to_string(1 + n % 250)));
            std::this_thread::sleep_until(next);
          }
        }) {}

  std::atomic<int> sent = 0;

 private:
  static void Send(int sender, const std::string& request, const sockaddr_in& to,
                   const vok::IpAddr& from) {
    iovec data{const_cast<char*>(request.data()), request.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in*>(&to);
    message.msg_namelen = sizeof to;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo source{};
    source.ipi_spec_dst = vok::ToSockAddr({from, 0}).sin_addr;
    std::memcpy(CMSG_DATA(header), &source, sizeof source);
    sendmsg(sender, &message, 0);
  }

  std::jthread thread_;
};

TEST_F(Client, IsKeptOutByABlindFloodUntilTheHostListNamesItsAddress) {
  constexpr int kTries = 3;
  constexpr char kDrained[] = "Ignoring console request because too many requests arrived.";
  agent_.CopyExample();
  const std::string listed = agent_.Read("agent.cfg");
  const std::string host_line = "host add 127.0.0.1\n";
  ASSERT_THAT(listed, HasSubstr(host_line));
  std::string unlisted = listed;
  unlisted.erase(unlisted.find(host_line), host_line.size());
  for (const bool with_list : {false, true}) {
    SCOPED_TRACE(with_list ? "with the example's host list" : "without a host list");
    agent_.Write("agent.cfg", with_list ? listed : unlisted);
    const size_t earlier = agent_.Log().size();
    agent_.Start();
    int got_in = 0;
    {
      const BlindFlood flood(agent_.Port(), 1000, 1111us);  // 900 a second
      // The operator comes once the flood has had a second, and its burst of call backs.
      ASSERT_TRUE(WaitFor([&] { return flood.sent >= 900; }));
      if (!with_list) {
        ASSERT_TRUE(agent_.WaitForLog(kDrained));
      }
      const auto start = qel::Clock::now();
      const int sent = flood.sent;
      for (int i = 0; i < kTries; ++i) got_in += RunProgram(Local(), "echo in\n").status == 0;
      const std::chrono::duration<double> length = qel::Clock::now() - start;
      std::printf("%d of %d logins got in, in %.1f s, under %.0f requests a second\n", got_in,
                  kTries, length.count(), (flood.sent - sent) / length.count());
    }
    EXPECT_EQ(agent_.Stop(SIGTERM), 0);
    // The docs give what this measures.
    if (with_list) {
      EXPECT_EQ(got_in, kTries);
      EXPECT_THAT(agent_.Log().substr(earlier), Not(HasSubstr(kDrained)));
    } else {
      EXPECT_LT(got_in, kTries);
    }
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

/// A user that neither the agent nor the client runs as.
constexpr uid_t kNobody = 65534;

/// Gives this process, and what it starts from now on, mounts of their own: nobody else sees
/// them, and they go with them. Needs root.
void LiveApart() {
  static const bool kApart =
      unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  ASSERT_TRUE(kApart) << std::strerror(errno);
}

/// A fresh tmpfs at `where`, for this process and what it starts after LiveApart().
bool MountTmpfs(const std::string& where, const char* options, unsigned long flags = 0) {
  return mount("tmpfs", where.c_str(), "tmpfs", flags | MS_NOSUID | MS_NODEV, options) == 0;
}

/// Makes an empty file that belongs to `owner`.
void MakeFileOf(const std::string& path, uid_t owner) {
  const kwrt::UniqueFd file(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
  ASSERT_TRUE(file) << path;
  ASSERT_EQ(fchown(file.Get(), owner, owner), 0);
}

/// The names in `directory`, with the owner of each.
std::vector<std::pair<std::string, uid_t>> Listing(const std::string& directory) {
  std::vector<std::pair<std::string, uid_t>> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    struct stat status {};
    lstat(entry.path().c_str(), &status);
    names.emplace_back(entry.path().filename(), status.st_uid);
  }
  return names;
}

/// Another user in a child process, who fills /dev/shm, blocks and names alike, and then, as fast
/// as it can, makes names like the agent's stash entries wherever it is let: inside the stash
/// directory, beside it in the configuration directory and in /dev/shm, where the stash once was.
/// The child makes system calls alone, as a child of a process with threads must.
class StashSquatter {
 public:
  explicit StashSquatter(const std::string& config_dir) {
    const std::string prefix = StashPrefix(config_dir);
    const std::string random_part(32, 'f');
    for (int port = 1; port <= 50; ++port) {
      const std::string name = prefix + '.' + std::to_string(port) + '.' + random_part;
      for (const std::string& place :
           {StashDirectory(config_dir), config_dir, std::string("/dev/shm")}) {
        names_.push_back(place + '/' + name);
      }
    }
    names_.push_back("/dev/shm/" + prefix);
    for (int i = 0; i < 1000; ++i) fillers_.push_back("/dev/shm/fill." + std::to_string(i));
    int ends[2] = {};
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    filled_.Reset(ends[0]);
    kwrt::UniqueFd filled(ends[1]);
    pid_ = fork();
    if (pid_ == 0) Squat(filled.Get());
  }
  ~StashSquatter() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  /// Waits until /dev/shm is full.
  [[nodiscard]] bool Filled() const {
    char byte = 0;
    return Readable(filled_.Get()) && read(filled_.Get(), &byte, 1) == 1;
  }

 private:
  [[noreturn]] void Squat(int filled) const {
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0) {
      _exit(1);
    }
    static const char kZeros[4096] = {};
    for (const std::string& filler : fillers_) {
      const int file = open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (file < 0) break;
      while (write(file, kZeros, sizeof kZeros) > 0) {
      }
      close(file);
    }
    if (write(filled, "f", 1) != 1) _exit(1);
    for (;;) {
      // It cannot list the stash, so it guesses at the names in it too.
      for (const std::string& name : names_) {
        const int made =
            open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made >= 0) close(made);
      }
    }
  }

  std::vector<std::string> names_;
  std::vector<std::string> fillers_;
  kwrt::UniqueFd filled_;
  pid_t pid_;
};

// The tests of other users need root to be another user, to mount and to give files away. Run as
// another user, they are skipped, and say so.
#define REQUIRE_ROOT()                                                              \
  if (geteuid() != 0) {                                                             \
    GTEST_SKIP() << "only root can act as another user, mount and give away files"; \
  }

TEST_F(Client, LogsInWithTheTemporaryPasswordWhileAnotherUserFillsAndSquats) {
  REQUIRE_ROOT();
  // A /dev/shm as small as a container's, with names for few files.
  LiveApart();
  ASSERT_TRUE(MountTmpfs("/dev/shm", "size=64k,nr_inodes=64,mode=1777"));
  // The squatter gets as far as may be: anyone may add files to the configuration directory,
  // which is sticky, so that nobody can move the agent's. (One who made .stash before the agent
  // started would keep the password-free login out: the directory is not to be open like this.)
  const std::string home = std::filesystem::path(agent_.Path()).parent_path();
  for (const std::optional<uid_t> user : {std::optional<uid_t>(), std::optional<uid_t>(1)}) {
    SCOPED_TRACE(user ? "an agent that is not root" : "a root agent");
    std::filesystem::remove(agent_.Path("agent.log"));
    if (user) agent_.GiveTo(*user);
    ASSERT_EQ(chmod(home.c_str(), 0711), 0);
    ASSERT_EQ(chmod(agent_.Path().c_str(), 01777), 0);
    Start();
    {
      const StashSquatter squatter(agent_.Path());
      ASSERT_TRUE(squatter.Filled());
      for (int run = 0; run < 6; ++run) {
        ExpectOutput(RunProgram(agent_.AsItsUser(Local()), "echo in\n"), "\nin\n");
      }
    }
    EXPECT_EQ(agent_.Stop(SIGTERM), 0);
    EXPECT_THAT(agent_.Log(), Not(HasSubstr("Cannot publish")));
    for (const auto& [name, owner] : Listing(StashDirectory(agent_.Path()))) {
      EXPECT_NE(owner, kNobody) << name;
    }
    int planted_beside = 0;
    for (const auto& [name, owner] : Listing(agent_.Path())) {
      if (owner == kNobody) {
        ++planted_beside;
        std::filesystem::remove(agent_.Path(name));
      }
    }
    EXPECT_GT(planted_beside, 0) << "the squatter got as far as the configuration directory";
  }
}

TEST_F(Client, LogsWithinItsBudgetWhatOtherUsersLeftInTheStash) {
  REQUIRE_ROOT();
  constexpr int kLeftOver = 3000;
  constexpr int kLogged = 30;
  LiveApart();
  ASSERT_TRUE(MountTmpfs("/dev/shm", "size=1m,nr_inodes=10000,mode=1777"));
  const std::string prefix = StashPrefix(agent_.Path());
  const std::string stash = StashDirectory(agent_.Path());
  ASSERT_EQ(mkdir(stash.c_str(), 0700), 0);
  const auto name = [&](int i) {
    return prefix + '.' + std::to_string(i) + '.' + std::string(32, 'f');
  };
  for (int i = 0; i < kLeftOver; ++i) {
    // Where the stash lies and where it once lay.
    MakeFileOf(stash + '/' + name(i), kNobody);
    MakeFileOf("/dev/shm/" + name(i), kNobody);
  }
  MakeFileOf(stash + '/' + name(kLeftOver), geteuid());  // the agent's own, after a crash

  Start();
  const std::string log = agent_.Log();
  EXPECT_EQ(Count(log, "belongs to another user; it is never used"), kLogged);
  EXPECT_THAT(log, HasSubstr("Console stash entry " + stash + '/' + prefix));
  EXPECT_THAT(log, HasSubstr("Too many console stash warnings; not logging all of them."));
  EXPECT_THAT(log, HasSubstr(std::to_string(kLeftOver - kLogged) +
                             " console stash warnings were not logged."));
  EXPECT_FALSE(std::filesystem::exists(stash + '/' + name(kLeftOver)));
  EXPECT_EQ(Listing(stash).size(), static_cast<size_t>(kLeftOver)) << "others' files stay";
  ExpectOutput(RunProgram(Local(), "echo in\n"), "\nin\n");
}

TEST_F(Client, SaysWhatToCheckWhenTheStashCannotTakeTheTemporaryPassword) {
  REQUIRE_ROOT();
  LiveApart();
  agent_.Write("agent.cfg", "password open sesame\n");
  agent_.Write("password", "open sesame\n");
  Start();
  const std::string stash = StashDirectory(agent_.Path());
  ASSERT_TRUE(std::filesystem::is_directory(stash)) << "the agent makes it at start";
  const std::string elsewhere = agent_.Path("elsewhere");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  const auto unmount = [&] { return umount(stash.c_str()) == 0; };
  const struct {
    const char* what;
    std::function<bool()> spoil, mend;
    const char* problem;
  } cases[] = {
      {"another user's", [&] { return chown(stash.c_str(), kNobody, kNobody) == 0; },
       [&] { return chown(stash.c_str(), 0, 0) == 0; }, "it belongs to another user"},
      {"open to others", [&] { return chmod(stash.c_str(), 0755) == 0; },
       [&] { return chmod(stash.c_str(), 0700) == 0; }, "it lets other users in"},
      {"a link",
       [&] { return rmdir(stash.c_str()) == 0 && symlink(elsewhere.c_str(), stash.c_str()) == 0; },
       [&] { return unlink(stash.c_str()) == 0; }, "it is not a directory"},
      {"full", [&] { return MountTmpfs(stash, "nr_inodes=1,mode=0700"); }, unmount,
       "No space left on device"},
      {"read-only", [&] { return MountTmpfs(stash, "mode=0700", MS_RDONLY); }, unmount,
       "Read-only file system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.spoil());
    const Outcome refused = RunProgram(Local());
    const Outcome with_password =
        RunProgram(Command({"--config", agent_.Path(), "--password-file", agent_.Path("password")}),
                   "echo in\n");
    // The client tells a stash of another user before it calls, and asks for the password.
    const std::string theirs = stash + " belongs to uid 65534";
    if (c.problem == std::string("it belongs to another user")) {
      ExpectFailure(refused, theirs);
      EXPECT_EQ(with_password.status, 0);
      EXPECT_THAT(with_password.output, EndsWith("\nin\n"));
      EXPECT_THAT(with_password.errors, HasSubstr(theirs));
    } else {
      ExpectFailure(refused, "no temporary password in " + stash);
      EXPECT_THAT(refused.errors, HasSubstr("that the directory's file system can be written"));
      ExpectOutput(with_password, "\nin\n");
    }
    EXPECT_TRUE(agent_.WaitForLog("Cannot publish the console's temporary password in " + stash +
                                  ": " + c.problem));
    ASSERT_TRUE(c.mend());
    ExpectOutput(RunProgram(Local(), "echo in\n"), "\nin\n");
  }
  struct stat status {};
  ASSERT_EQ(lstat(stash.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0700);
}

TEST_F(Client, KeepsSettingsAndScriptsOutOfTheStash) {
  Start();
  const Outcome outcome =
      RunProgram(Local(), "set inivar S__file=.stash/s\nconfig save .stash/saved\n");
  // The redirect, and the save of each script.
  EXPECT_EQ(Count(outcome.output, "an entry of the console's stash"), 3) << outcome.output;
  EXPECT_EQ(Listing(StashDirectory(agent_.Path())).size(), 0u);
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

/// Gives this process, and what it starts from now on, a network of its own with its loopback
/// alone: what the test's programs see of TCP and UDP is what the test made. Needs root.
void LiveOnAnOwnNetwork() {
  ASSERT_EQ(unshare(CLONE_NEWNET), 0) << std::strerror(errno);
  const kwrt::UniqueFd any(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq loopback{};
  std::strncpy(loopback.ifr_name, "lo", sizeof loopback.ifr_name - 1);
  ASSERT_EQ(ioctl(any.Get(), SIOCGIFFLAGS, &loopback), 0);
  loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
  ASSERT_EQ(ioctl(any.Get(), SIOCSIFFLAGS, &loopback), 0);
}

/// A program of another user that calls each new listener on 127.0.0.1 before the agent does.
Options Intruder(const Options& mode) {
  const std::string id = std::to_string(kNobody);
  Options command = {"setpriv", "--reuid",        id,   "--regid",
                     id,        "--clear-groups", "--", BuiltProgram("console_intruder")};
  command.insert(command.end(), mode.begin(), mode.end());
  return command;
}

class PastAnIntruder : public Client {
 protected:
  /// Logs in `runs` times with the agent's user and as often with the console password, while
  /// each of `modes` in turn calls the client first, each time and again while it waits.
  void LogInPast(const std::vector<std::string>& modes, int runs, std::optional<uid_t> user = {}) {
    LiveOnAnOwnNetwork();
    agent_.Write("agent.cfg", "password open sesame\n");
    if (user) agent_.GiveTo(*user);
    Start();
    const struct {
      const char* way;
      Options command;
    } ways[] = {{"--config", agent_.AsItsUser(Local())},
                {"--password-file", agent_.AsItsUser(Remote("open sesame"))}};
    for (const std::string& mode : modes) {
      SCOPED_TRACE(mode);
      Process intruder(Intruder({mode}));
      for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        int got_in = 0;
        std::chrono::duration<double> longest{};
        for (int run = 0; run < runs; ++run) {
          const auto start = qel::Clock::now();
          const Outcome outcome = RunProgram(way.command, "echo in\n");
          longest = std::max<std::chrono::duration<double>>(longest, qel::Clock::now() - start);
          ExpectOutput(outcome, "\nin\n");
          if (outcome.status != 0) break;
          ++got_in;
        }
        std::printf(
            "%s agent: %d of %d logins with %s got in past an intruder that answers '%s', "
            "the longest in %.2f s\n",
            user ? "a uid 4242" : "a root", got_in, runs, way.way, mode.c_str(), longest.count());
        EXPECT_EQ(got_in, runs);
      }
      EXPECT_FALSE(intruder.Ended()) << intruder.Errors();
      // It came to the listener of every run, and so before the agent nearly always.
      EXPECT_GE(Count(intruder.Output(), "listener "), 2 * runs);
    }
    EXPECT_EQ(agent_.Stop(SIGTERM), 0);
  }

  /// As often as the docs say.
  static constexpr int kRuns = 20;
};

TEST_F(PastAnIntruder, GetsInWhenAnotherUserCallsFirstAndHangsUp) {
  REQUIRE_ROOT();
  LogInPast({"hang-up"}, kRuns);
}

TEST_F(PastAnIntruder, GetsInWhenAnotherUserCallsFirstAndSaysWrong) {
  REQUIRE_ROOT();
  LogInPast({"wrong"}, kRuns);
}

TEST_F(PastAnIntruder, GetsInWhenAnotherUserCallsFirstAndHoldsSilent) {
  REQUIRE_ROOT();
  LogInPast({"silent"}, kRuns);
}

TEST_F(PastAnIntruder, GetsInToAnAgentOfAnotherUserAsThatUser) {
  REQUIRE_ROOT();
  LogInPast({"hang-up", "wrong", "silent"}, 5, 4242);
}

TEST_F(Client, SaysThatAnotherProgramAnsweredWhenOnlyOthersCall) {
  REQUIRE_ROOT();
  LiveOnAnOwnNetwork();
  // An agent's port that takes requests and never calls back.
  const UdpSocket deaf;
  agent_.Write("password", "open sesame\n");
  const Options client = {BuiltProgram("velmora-console"), "--port", std::to_string(deaf.Port()),
                          "--password-file", agent_.Path("password")};
  for (const char* mode : {"hang-up", "wrong"}) {
    SCOPED_TRACE(mode);
    const Process intruder(Intruder({mode}));
    const auto start = qel::Clock::now();
    const Outcome outcome = RunProgram(client);
    ExpectFailure(outcome, "no call from the agent at 127.0.0.1:" + std::to_string(deaf.Port()) +
                               ": another program answered in its place ");
    EXPECT_THAT(outcome.errors, ::testing::ContainsRegex("in its place [1-9][0-9]* times\n$"));
    EXPECT_GE(qel::Clock::now() - start, kLoginLimit) << "it waited for the agent";
  }
}

TEST_F(Client, NeverLogsInToAnotherUsersAgentThroughItsDirectory) {
  REQUIRE_ROOT();
  constexpr int kRuns = 10;
  LiveOnAnOwnNetwork();
  // Another user's agent, with a directory of its own, and a program of that user that has it
  // call every client.
  Daemon stranger;
  stranger.GiveTo(kNobody);
  stranger.Start();
  agent_.Write("agent.cfg", "password open sesame\n");
  Start();
  Process watcher(Intruder({"request", std::to_string(stranger.Port())}));
  const std::string why = stranger.Path() + " belongs to uid 65534";
  const Options theirs = Command({"--config", stranger.Path()});
  agent_.Write("password", "open sesame\n");
  const Options with_password =
      Command({"--config", stranger.Path(), "--password-file", agent_.Path("password")});
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    const Outcome alone = RunProgram(theirs, "echo in\n");
    ExpectFailure(alone, why);
    EXPECT_EQ(alone.output, "");
    // The console password gets the operator into the agent at the port.
    const Outcome right = RunProgram(with_password, "echo in\n");
    EXPECT_EQ(right.status, 0) << right.errors;
    EXPECT_THAT(right.output, EndsWith("\nin\n"));
    EXPECT_THAT(right.errors, HasSubstr(why));
  }
  // On a terminal it asks.
  OnTerminal client(theirs);
  ASSERT_TRUE(client.Shows(why));
  ASSERT_TRUE(client.Shows("Password: "));
  client.Type("open sesame\necho $((\n");
  EXPECT_TRUE(client.Shows("velmora> "));
  client.Type("quit\n");
  EXPECT_EQ(client.process->Wait(), 0);

  EXPECT_EQ(stranger.Stop(SIGTERM), 0);
  EXPECT_THAT(stranger.Log(), Not(HasSubstr("Console connected")));
  EXPECT_GE(Count(watcher.Output(), "listener "), kRuns) << "the other agent was asked to call";
  EXPECT_THAT(stranger.Log(), HasSubstr("Local console attempting connection"));
}

/// Runs `command` and says whether it succeeded, with its errors if not.
::testing::AssertionResult Succeeds(const Options& command) {
  const Outcome outcome = RunProgram(command);
  if (outcome.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << command.front() << ": " << outcome.errors;
}

TEST_F(Client, LogsInOnEveryCallOfAnAgentElsewhereSideBySide) {
  REQUIRE_ROOT();
  constexpr int kRuns = 10;
  constexpr char kClientAddress[] = "10.91.0.1";
  constexpr char kAgentAddress[] = "10.91.0.2";
  // Two hosts: this one with the client, and the agent's on the far end of a link, where no owner
  // of a call can be seen from here.
  LiveOnAnOwnNetwork();
  Process far_host({"unshare", "--net", "sleep", "600"});
  const auto own_network = [](pid_t process) {
    return std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/ns/net");
  };
  ASSERT_TRUE(WaitFor([&] { return own_network(far_host.Pid()) != own_network(getpid()); }));
  const std::string far = std::to_string(far_host.Pid());
  const Options there = {"nsenter", "--target", far, "--net", "--"};
  ASSERT_TRUE(
      Succeeds({"ip", "link", "add", "near", "type", "veth", "peer", "name", "far", "netns", far}));
  ASSERT_TRUE(
      Succeeds({"ip", "address", "add", std::string(kClientAddress) + "/24", "dev", "near"}));
  ASSERT_TRUE(Succeeds({"ip", "link", "set", "near", "up"}));
  for (const Options& step :
       {Options{"ip", "address", "add", std::string(kAgentAddress) + "/24", "dev", "far"},
        Options{"ip", "link", "set", "far", "up"}, Options{"ip", "link", "set", "lo", "up"}}) {
    Options command = there;
    command.insert(command.end(), step.begin(), step.end());
    ASSERT_TRUE(Succeeds(command));
  }
  agent_.Write("init.cfg", std::string("LogLevel=debug\nDefaultAddress=") + kAgentAddress + "\n");
  agent_.Write("agent.cfg", "password open sesame\n");
  agent_.Start(there);
  const Options remote =
      Command({"--host", kAgentAddress, "--password-file", agent_.Path("password")});
  agent_.Write("password", "open sesame\n");

  // Beside the agent, a program that watches this host's listeners and calls each first.
  const std::string table = "/proc/" + std::to_string(getpid()) + "/net/tcp";
  for (const char* mode : {"hang-up", "wrong", "silent"}) {
    SCOPED_TRACE(mode);
    Options command = there;
    const Options intruder = Intruder({mode, "--at", table, kClientAddress});
    command.insert(command.end(), intruder.begin(), intruder.end());
    Process beside(command);
    std::chrono::duration<double> longest{};
    int got_in = 0;
    for (int run = 0; run < kRuns; ++run) {
      const auto start = qel::Clock::now();
      const Outcome outcome = RunProgram(remote, "echo in\n");
      longest = std::max<std::chrono::duration<double>>(longest, qel::Clock::now() - start);
      ExpectOutput(outcome, "\nin\n");
      if (outcome.status != 0) break;
      ++got_in;
    }
    std::printf(
        "%d of %d logins from elsewhere got in past a caller that answers '%s', the "
        "longest in %.2f s\n",
        got_in, kRuns, mode, longest.count());
    EXPECT_EQ(got_in, kRuns);
    EXPECT_GE(Count(beside.Output(), "listener "), got_in) << beside.Errors();
  }
  EXPECT_EQ(agent_.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace velmora::testing
