// The agent's side of a session, under peers that misbehave.
#include <filesystem>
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
    return kwrt::StashGet(StashDirectory(agent_.Path()),
                          TemporaryPasswordStash(agent_.Path(), peer_.CallPort()).value(),
                          geteuid(), problem);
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

}  // namespace
}  // namespace velmora::testing
