// The agent's side of a session, under peers that misbehave.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <list>
#include <thread>

#include "platform/runtime/stash.h"
#include "tests/console/fixture.h"
#include "tests/console/peer.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using qel::Handshake;

constexpr char kPassword[] = "open sesame";

class Sessions : public ConsoleFixture {
 protected:
  void StartWithPassword(const std::string& settings = "") {
    Start(settings);
    Run(std::string("password ") + kPassword);
  }

  std::optional<std::string> Stashed() {
    std::string problem;
    const kwrt::UniqueFd config = kwrt::OpenDirectory(agent_.Path(), problem);
    const kwrt::UniqueFd stash =
        kwrt::OpenStashDirectory(config, kStashDirectory, false, geteuid(), problem);
    if (!stash) return std::nullopt;
    return kwrt::StashGet(stash, TemporaryPasswordStash(config, peer_.CallPort()).value(),
                          geteuid());
  }

  /// Returns when the dispatcher has handled every datagram that was sent before.
  void AwaitDispatcher() {
    Peer marker("127.0.0.9");
    marker.Request(agent_.Port());
    ASSERT_TRUE(agent_.WaitForLog("Remote console attempting connection from 127.0.0.9:" +
                                  std::to_string(marker.Port())));
  }

  static long Threads() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
  }

  Peer peer_;
};

TEST_F(Sessions, StartOnlyOnAWholeRequest) {
  Start();
  const UdpSocket sender;
  const std::string request = MakeConsoleRequest(peer_.Port());
  ASSERT_EQ(MakeConsoleRequest(8080), std::string("\0QuxeCons\x1f\x90", 11));
  sender.SendTo(agent_.Port(), request.substr(0, 10));
  sender.SendTo(agent_.Port(), "0" + request.substr(1));
  sender.SendTo(agent_.Port(), request + "ignored");
  peer_.Accept();
  AwaitDispatcher();
  EXPECT_EQ(Count(agent_.Log(), "Local console attempting connection from 127.0.0.1:"), 1);
  EXPECT_THAT(agent_.Log(), Not(HasSubstr("Refusing"))) << "the first is still logging in";
}

TEST_F(Sessions, AnswerEachLineWithItsOutputAndAStatus) {
  StartWithPassword();
  Define("whoami", [](const Arguments&) {
    KWConsolePrint("%s", KWConsoleGetOwner());
    return 1;
  });
  ASSERT_EQ(peer_.Connect(agent_.Port()), Handshake::kMismatch);
  ASSERT_EQ(peer_.Try(kPassword), Handshake::kConnected);
  EXPECT_THAT(peer_.Run("whoami"), ::testing::MatchesRegex("\n\tVelmora.*Build.*\nconsole<C>"));
  EXPECT_THAT(agent_.Log(), HasSubstr("Console connected (TLSv1.3, "));

  EXPECT_EQ(peer_.Run("words \\%01I"), "[\1I]<C>");
  EXPECT_EQ(peer_.Run("words 'a"), "<I>");
  EXPECT_EQ(RunScript("words script\n"), "[script]");
  EXPECT_EQ(peer_.Run("b'"), "[script][a\nb]<C>");

  EXPECT_EQ(peer_.Run("words 'left"), "<I>");
  ASSERT_TRUE(peer_.Leave());
  EXPECT_THAT(agent_.Log(), HasSubstr("Console disconnected."));
  ASSERT_TRUE(peer_.LogIn(agent_.Port(), kPassword));
  EXPECT_EQ(peer_.Run("words fresh"), "[fresh]<C>");
  EXPECT_EQ(peer_.Run(std::string(qel::kMaxLine + 1, 'x')), "<gone>");
}

TEST_F(Sessions, CarryOutputOfOtherThreadsWhileReading) {
  StartWithPassword();
  ASSERT_TRUE(peer_.LogIn(agent_.Port(), kPassword));
  std::jthread chatter([] {
    for (int i = 0; i < 2000; ++i) KWConsolePrint("(aside)");
  });
  std::string output;
  for (int i = 0; i < 300; ++i) output += peer_.Run("words line");
  chatter.join();
  output += peer_.Run("");
  EXPECT_EQ(Count(output, "[line]"), 300);
  EXPECT_EQ(Count(output, "(aside)"), 2000);
}

TEST_F(Sessions, DropAPeerAtItsThirdWrongPassword) {
  StartWithPassword();
  ASSERT_EQ(peer_.Connect(agent_.Port()), Handshake::kMismatch);
  EXPECT_EQ(peer_.Try("one"), Handshake::kMismatch);
  EXPECT_EQ(peer_.Try("two"), Handshake::kMismatch);
  EXPECT_EQ(peer_.Try(kPassword), Handshake::kConnected);
  ASSERT_TRUE(peer_.Leave());

  ASSERT_EQ(peer_.Connect(agent_.Port()), Handshake::kMismatch);
  for (const char* guess : {"one", "two", ""}) EXPECT_EQ(peer_.Try(guess), Handshake::kMismatch);
  EXPECT_EQ(peer_.Try(kPassword), Handshake::kAborted);
  EXPECT_TRUE(agent_.WaitForLog("Disconnected console due to excessive password failures."));
}

TEST_F(Sessions, PublishATemporaryPasswordOnlyWhileItIsGood) {
  StartWithPassword();
  peer_.Request(agent_.Port());
  peer_.Accept();
  const std::string first = Stashed().value();
  EXPECT_THAT(first, ::testing::AllOf(::testing::SizeIs(16), ::testing::Each(::testing::Ge('0')),
                                      ::testing::Each(::testing::Le('o'))));
  ASSERT_TRUE(peer_.Leave());
  EXPECT_EQ(Stashed(), std::nullopt);
  EXPECT_THAT(agent_.Log(), HasSubstr("Console connection aborted by peer."));

  ASSERT_EQ(peer_.Connect(agent_.Port()), Handshake::kMismatch);
  EXPECT_EQ(peer_.Try(first), Handshake::kMismatch);
  EXPECT_EQ(Stashed(), std::nullopt);
  EXPECT_THAT(agent_.Log(), Not(HasSubstr(first)));
}

TEST_F(Sessions, EndOnGarbageInPlaceOfAHandshake) {
  StartWithPassword();
  peer_.Request(agent_.Port());
  peer_.Accept();
  kwrt::WriteAll(peer_.Socket(), "GET / HTTP/1.0\r\n\r\n");
  ASSERT_TRUE(peer_.AwaitHangUp());
  EXPECT_THAT(agent_.Log(), HasSubstr("Console negotiation failed with internal error 1."));
  EXPECT_TRUE(peer_.LogIn(agent_.Port(), kPassword));
}

TEST_F(Sessions, HangUpOnAClientOfTheEarlierProtocol) {
  StartWithPassword();
  peer_.Request(agent_.Port());
  peer_.Accept();
  qel::TlsStream old_client;
  old_client.Begin(peer_.Socket(), /*server=*/false, "");
  for (std::string ignored; !old_client.Established() && Readable(peer_.Socket());) {
    old_client.Receive(ignored);
  }
  old_client.Send("P\0 " + std::string(32, 'p'), qel::kNever);  // its proof
  ASSERT_TRUE(peer_.AwaitHangUp());
  EXPECT_THAT(agent_.Log(), HasSubstr("Console client speaks an older protocol; disconnecting."));
  EXPECT_TRUE(peer_.LogIn(agent_.Port(), kPassword));
}

TEST_F(Sessions, AnswerRecordsThatArriveInOneWrite) {
  using qel::RecordType;
  StartWithPassword();
  peer_.Request(agent_.Port());
  peer_.Accept();
  qel::TlsStream stream;
  std::string inbox;
  stream.Begin(peer_.Socket(), /*server=*/false, qel::kProtocol);
  while (!stream.Established() && Readable(peer_.Socket())) stream.Receive(inbox);
  const std::string secret = qel::StretchPassword(kPassword, stream).value();
  const auto next_type = [&] {
    const std::optional<qel::Record> record = NextRecord(stream, peer_.Socket(), inbox);
    return record ? static_cast<char>(record->type) : '-';
  };

  // Passes up the temporary password, offers a share and sends a confirmation all at once. The
  // confirmation cannot be right before the agent's share, so it is answered "wrong".
  std::unique_ptr<qel::Spake2> exchange = qel::StartExchange(qel::Role::kClient, secret, stream);
  stream.Send(MakeRecord(RecordType::kShare, "") +
                  MakeRecord(RecordType::kShare, exchange->Share()) +
                  MakeRecord(RecordType::kConfirmation, std::string(32, 'p')),
              qel::kNever);
  const auto sent = qel::Clock::now();
  EXPECT_EQ(next_type(), 'W');
  EXPECT_EQ(next_type(), 'K');
  EXPECT_EQ(next_type(), 'W');
  EXPECT_LT(qel::Clock::now() - sent, 2s);

  // The login goes on from there.
  exchange = qel::StartExchange(qel::Role::kClient, secret, stream);
  stream.Send(MakeRecord(RecordType::kShare, exchange->Share()), qel::kNever);
  const std::optional<qel::Record> share = NextRecord(stream, peer_.Socket(), inbox);
  ASSERT_TRUE(share && share->type == RecordType::kShare && exchange->Finish(share->payload));
  stream.Send(MakeRecord(RecordType::kConfirmation, exchange->Confirmation()), qel::kNever);
  const std::optional<qel::Record> confirmation = NextRecord(stream, peer_.Socket(), inbox);
  ASSERT_TRUE(confirmation && exchange->Confirms(confirmation->payload));
  EXPECT_EQ(next_type(), 'D') << "the greeting";
}

TEST_F(Sessions, BoundALoginThatTricklesEvenWithoutAnIdleTimeOut) {
  StartWithPassword("ConsoleIdleTimeout=0\n");
  peer_.Request(agent_.Port());
  peer_.Accept();
  kwrt::WriteAll(peer_.Socket(), std::string("\x16\x03\x01\x30\x00", 5));  // a record of 12 KB
  EXPECT_TRUE(WaitFor([&] {
    send(peer_.Socket(), "x", 1, MSG_NOSIGNAL);
    return Readable(peer_.Socket(), 100ms);
  }));
  EXPECT_THAT(agent_.Log(), HasSubstr("Console timed out; disconnecting."));
  EXPECT_TRUE(peer_.LogIn(agent_.Port(), kPassword));
}

TEST_F(Sessions, RestartTheIdleTimeWithEveryLine) {
  StartWithPassword("ConsoleIdleTimeout=3\n");
  ASSERT_TRUE(peer_.LogIn(agent_.Port(), kPassword));
  EXPECT_FALSE(Readable(peer_.Socket(), 500ms));
  const auto last_line = qel::Clock::now();
  EXPECT_EQ(peer_.Run("words 'open"), "<I>");
  EXPECT_EQ(peer_.Answer(), "Auto logout.\n<!>");
  EXPECT_GE(qel::Clock::now() - last_line, 3s);
  EXPECT_EQ(peer_.Answer(), "<gone>");
  EXPECT_EQ(Run("words next"), "[next]");
}

TEST_F(Sessions, StopWritingToAPeerThatStopsReading) {
  StartWithPassword("ConsoleSendTimeout=1\n");
  Define("flood", [](const Arguments&) {
    for (int i = 0; i < 30000; ++i) KWConsolePrint("%2000s", "");
    return 1;
  });
  ASSERT_TRUE(peer_.LogIn(agent_.Port(), kPassword));
  peer_.Send("flood");
  peer_.Send("x=still read");
  EXPECT_TRUE(WaitFor([] { return Run("echo $x") == "still read\n"; }));
  EXPECT_TRUE(peer_.Answer().ends_with("<gone>"));
}

TEST_F(Sessions, WithstandAFloodOfRequestsAndStopAtOnce) {
  StartWithPassword();
  ASSERT_TRUE(peer_.LogIn(agent_.Port(), kPassword));
  const long threads = Threads();

  // Calls to a listener whose one-place queue is full hang. Each address gets only a few.
  std::list<Peer> black_holes;
  std::list<kwrt::UniqueFd> fillers;
  for (int host = 2; host < 10; ++host) {
    const std::string address = "127.0.0." + std::to_string(host);
    const Peer& black_hole = black_holes.emplace_back(address.c_str(), 0);
    const sockaddr_in to = vok::ToSockAddr({vok::IpAddr(address), black_hole.Port()});
    const int filler = fillers.emplace_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)).Get();
    ASSERT_EQ(connect(filler, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  }
  for (int i = 0; i < 2000; ++i) {
    std::next(black_holes.begin(), i % black_holes.size())->Request(agent_.Port());
    if (i % 50 == 0) {
      EXPECT_EQ(peer_.Run("words alive"), "[alive]<C>");
      EXPECT_LE(Threads(),
                threads + 10);  // five, and some that have been joined but are still listed
    }
  }
  ASSERT_TRUE(agent_.WaitForLog("Too many console requests"));
  EXPECT_THAT(agent_.Log(), HasSubstr("too many requests are outstanding."));

  const auto before = qel::Clock::now();
  agent_.Stop();
  EXPECT_LT(qel::Clock::now() - before, kLoginLimit - 1s);
  EXPECT_LE(Count(agent_.Log(), "console request"), 32);
  EXPECT_EQ(peer_.Answer(), "<gone>");
}

TEST_F(Sessions, LogARequestBeyondTheCallBackBudget) {
  StartWithPassword();
  constexpr char kIgnored[] = "Ignoring console request because too many requests arrived.";
  // Each call is hung up on, which frees the console for the next request at once.
  for (int calls = 0, requests = 0;
       requests < 12 && agent_.Log().find(kIgnored) == std::string::npos; ++requests) {
    peer_.Request(agent_.Port());
    if (peer_.HangUpOnCalls(500ms) > 0) {
      ASSERT_TRUE(agent_.WaitForLog("Console connection aborted by peer.", ++calls));
    }
  }
  EXPECT_TRUE(agent_.WaitForLog(kIgnored));
}

TEST_F(Sessions, OutliveRestartsAndKeepTheirContinuationOutOfThem) {
  agent_.Write("agent.cfg", "cycles=+$cycles\n");
  StartWithPassword();
  ASSERT_TRUE(peer_.LogIn(agent_.Port(), kPassword));
  EXPECT_EQ(peer_.Run("words 'a"), "<I>");
  agent_.ColdBoot();
  EXPECT_THAT(peer_.Run("b' $cycles"), ::testing::EndsWith("[a\nb][++]<C>"));

  peer_.Send("coldboot");
  peer_.Send("words $cycles");
  peer_.Answer();
  EXPECT_THAT(peer_.Answer(), ::testing::EndsWith("[+++]<C>")) << "it waits for the new cycle";
}

/// A user that neither the agent nor the test runs as.
constexpr uid_t kNobody = 65534;

/// Whether `act` held when done as another user, in a child process. The child makes system
/// calls alone, as a child of a process with threads must: `act` allocates nothing.
bool AsAnotherUser(const std::function<bool()>& act) {
  const pid_t child = fork();
  if (child == 0) {
    const bool done = setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
                      setresuid(kNobody, kNobody, kNobody) == 0 && act();
    _exit(done ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

/// The names in `directory`.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename());
  }
  return names;
}

TEST_F(Sessions, LeaveNoEntryAndMakeNoneElsewhereWhenTheStashIsSwappedForALink) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
  // Another user may write the configuration directory, and so rename what is in it.
  const std::string home = std::filesystem::path(agent_.Path()).parent_path();
  ASSERT_EQ(chmod(home.c_str(), 0711), 0);
  ASSERT_EQ(chmod(agent_.Path().c_str(), 0777), 0);
  StartWithPassword();
  const std::string stash = StashDirectory(agent_.Path());
  const std::string moved = agent_.Path("moved");
  const std::string elsewhere = agent_.Path("elsewhere");  // as private as the stash
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  const auto swap = [&] {
    return AsAnotherUser([&] {
      return rename(stash.c_str(), moved.c_str()) == 0 &&
             symlink(elsewhere.c_str(), stash.c_str()) == 0;
    });
  };

  enum Step { kBeforeTheRequest, kAfterTheCall, kAfterTheWrongTry, kAfterTheLogin };
  for (const Step step : {kBeforeTheRequest, kAfterTheCall, kAfterTheWrongTry, kAfterTheLogin}) {
    SCOPED_TRACE(step);
    if (step == kBeforeTheRequest) {
      ASSERT_TRUE(swap());
    }
    peer_.AskUntilCalled(agent_.Port());
    if (step == kAfterTheCall) {
      ASSERT_TRUE(swap());
    }
    ASSERT_EQ(peer_.Begin(), Handshake::kMismatch);
    if (step == kAfterTheWrongTry) {
      ASSERT_TRUE(swap());
    }
    ASSERT_EQ(peer_.Try(kPassword), Handshake::kConnected);
    if (step == kAfterTheLogin) {
      ASSERT_TRUE(swap());
    }
    ASSERT_TRUE(peer_.Leave());

    ASSERT_EQ(unlink(stash.c_str()), 0);
    ASSERT_EQ(rename(moved.c_str(), stash.c_str()), 0);
    EXPECT_THAT(Names(stash), ::testing::IsEmpty()) << "an entry stayed";
    EXPECT_THAT(Names(elsewhere), ::testing::IsEmpty()) << "an entry was made elsewhere";
    for (const std::string& name : Names(stash)) std::filesystem::remove(stash + '/' + name);
  }
  EXPECT_THAT(agent_.Log(), HasSubstr("Cannot publish the console's temporary password in " +
                                      stash + ": it is not a directory"));
}

TEST_F(Sessions, WarnOnceAtStartWhenOthersMayWriteTheConfigurationDirectory) {
  const std::string warning = agent_.Path() + " may be written by other users";
  const struct {
    mode_t mode;
    std::optional<uid_t> owner;
    int warnings;
  } cases[] = {{0700, {}, 0}, {0755, {}, 0},  {0770, {}, 1},
               {0702, {}, 1}, {01777, {}, 1}, {0700, kNobody, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.mode << (c.owner ? " of another" : ""));
    // Only root can give a directory away.
    if (c.owner && chown(agent_.Path().c_str(), *c.owner, *c.owner) != 0) continue;
    ASSERT_EQ(chmod(agent_.Path().c_str(), c.mode), 0);
    const int before = Count(agent_.Log(), warning);
    agent_.Start();
    agent_.ColdBoot();
    agent_.Stop();
    EXPECT_EQ(Count(agent_.Log(), warning) - before, c.warnings);
    ASSERT_EQ(chown(agent_.Path().c_str(), geteuid(), getegid()), 0);
  }
}

}  // namespace
}  // namespace velmora::testing
