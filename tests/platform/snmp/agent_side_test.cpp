/*
 * Tests the agent's side of SNMP: how a dispatcher decodes, checks, answers or refuses requests,
 * and what it counts and shows to watches. Many tests hand a datagram straight to Receive on their
 * own thread and take the answer from the recording watch. Others open a UDP port and start the
 * dispatcher, then talk to it through a socket or the command-line managers. The handler's answer
 * function shapes each reply, and the user table supplies the keys. Counters and the host list
 * belong to the process-wide stack, so each fixture initialises the stack and shuts it down again.
 */
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <velmora/snmp/stats.h>

#include "platform/runtime/socket_address.h"
#include "platform/snmp/library.h"
#include "tests/platform/snmp/fixtures.h"
#include "tests/support/ports.h"
#include "tests/support/process.h"
#include "tests/support/udp_socket.h"

namespace snmp::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using velmora::testing::FreshPort;
using velmora::testing::RunProgram;
using velmora::testing::UdpSocket;
using velmora::testing::WaitFor;
using enum SecLevel;

uint32_t Count(SnmpStats::Counter counter) { return SnmpStats::Instance().Get(counter); }

AsnValue Text(size_t length) {
  return {AsnType::kOctetString, OctetString(std::string(length, 'a'))};
}

class AgentSide : public ::testing::Test {
 protected:
  AgentSide() {
    Init();
    dispatcher_->SetRequestHandler(handler_);
    dispatcher_->SetTargetLookup(users_);
  }
  ~AgentSide() override { Shutdown(); }

  // What the dispatcher sends for one datagram.
  std::vector<Message> Deliver(std::string_view datagram, vok::IpEndpoint from = kManager) {
    // Needs neither a port nor Start: the reply has been recorded by the time this call returns.
    dispatcher_->Receive(kwrt::AsBytes(datagram), from, kAgent);
    return watch_.sent.Take();
  }
  // For requests that must be answered: at(0) throws when nothing was sent, which fails the test.
  Message Ask(const Message& request) { return Deliver(request.Encode()).at(0); }

  Message Get(const std::string& user, SecLevel level) {
    return MakeV3(PduType::kGet, users_.Get(user), level);
  }

  void Listen() {
    ASSERT_TRUE(dispatcher_->Open({vok::IPADDRANY, port_}));
    ASSERT_TRUE(dispatcher_->Start());
  }

  // A command line whose ADDRESS is the dispatcher's.
  velmora::testing::Outcome Manager(const std::string& line) const {
    auto words = kwrt::ParseTokens(line, ' ');
    // Replaces whole words only, so ADDRESS has to stand between single spaces.
    std::replace(words.begin(), words.end(), std::string("ADDRESS"),
                 "127.0.0.1:" + std::to_string(port_));
    // The options go in right behind the program's name. Names are printed as numbers, and retries
    // are off because a repeated request would upset the counts.
    words.insert(words.begin() + 1, {"-On", "-t", "20", "-r", "0"});
    return RunProgram(words);
  }

  const uint16_t port_ = FreshPort();
  Users users_;
  Answerer handler_;
  Recorder watch_;
  // Declared last, so it is destroyed first, while the users and the handler it was given still
  // exist. It is also created before the constructor's body calls Init.
  std::unique_ptr<Dispatcher> dispatcher_ =
      Dispatcher::Create(Dispatcher::Type::kAgent, 8000, 8000);
};

TEST_F(AgentSide, TalksToRealManagersAtEverySecurityLevel) {
  handler_.answer = [](Message& reply) { reply.VarBinds().at(0).value = Text(3); };
  Listen();
  for (const std::string security : {
           "-v1 -c public",
           "-v2c -c public",
           "-v3 -l noAuthNoPriv -u plain",
           "-v3 -l authNoPriv -u md5 -a MD5 -A maplesyrup",
           "-v3 -l authNoPriv -u sha -a SHA -A maplesyrup",
           "-v3 -l authPriv -u md5-des -a MD5 -A maplesyrup -x DES -X pancakes1",
           "-v3 -l authPriv -u sha-des -a SHA -A maplesyrup -x DES -X pancakes1",
       }) {
    const auto outcome = Manager("snmpget " + security + " ADDRESS .1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(outcome.output, ".1.3.6.1.2.1.1.1.0 = STRING: \"aaa\"\n")
        << security << outcome.errors;
  }
  // Discovery shows boots 0 and time 0, so each authenticated manager had to synchronise.
  EXPECT_EQ(Count(SnmpStats::kUnknownEngineIds), 5u);
  // The plain user is not authenticated, so its time is not checked; that leaves four of the five
  // version 3 managers.
  EXPECT_EQ(Count(SnmpStats::kNotInTimeWindows), 4u);
  EXPECT_EQ(Count(SnmpStats::kInGetRequests), 7u);
  EXPECT_EQ(Count(SnmpStats::kInTotalReqVars), 7u);
  EXPECT_EQ(Count(SnmpStats::kOutGetResponses), 7u);
  // v1 and v2c take one packet each, the plain user two (discovery and request) and the four
  // authenticated ones three each (discovery, time, request): 1 + 1 + 2 + 12 = 16, with one answer
  // to each.
  EXPECT_EQ(Count(SnmpStats::kInPkts), 16u);
  EXPECT_EQ(Count(SnmpStats::kOutPkts), 16u);
}

TEST_F(AgentSide, RealManagersUnderstandItsReportsAndItsValues) {
  Listen();
  const struct {
    std::string security;
    const char* complaint;
  } cases[] = {
      {"-l noAuthNoPriv -u nobody", "Unknown user name"},
      {"-l authNoPriv -u plain -a MD5 -A maplesyrup", "Unsupported security level"},
      {"-l authNoPriv -u sha -a SHA -A treacle123", "Authentication failure"},
      {"-l authPriv -u sha-des -a SHA -A maplesyrup -x DES -X waffles12", "Decryption error"}};
  for (const auto& c : cases) {
    EXPECT_THAT(Manager("snmpget -v3 " + c.security + " ADDRESS .1.3").errors,
                HasSubstr(c.complaint));
  }
  // The four refusals were reported without the handler seeing a request.
  EXPECT_EQ(handler_.requests.Size(), 0u);

  // Uses the ends of the ranges, both for values and for a part of a name. In .2.999 the first two
  // numbers are encoded together as 2 * 40 + 999 = 1079, which needs more than one octet.
  const auto echoed = Manager(
      "snmpset -v2c -c private -Oq ADDRESS .1.3.1 i -2147483648 .1.3.2 u 4294967295 .1.3.3 a "
      "10.0.0.255 .1.3.4294967295 o .2.999.1");
  EXPECT_EQ(echoed.output,
            ".1.3.1 -2147483648\n.1.3.2 4294967295\n.1.3.3 10.0.0.255\n.1.3.4294967295 .2.999.1\n");
  EXPECT_EQ(Count(SnmpStats::kInTotalSetVars), 4u);
}

TEST_F(AgentSide, ReportsEveryRefusalAndKeepsItFromTheHandler) {
  Target disabled = MakeUser("disabled");
  disabled.Attributes().enabled = false;
  users_.Put(disabled);
  users_.Put(MakeUser("remote", AuthType::kSha, PrivType::kNone, "another engine"));
  // The header is changed before Encode, so the digest covers the change and the message is
  // refused for what it says, not as tampered with.
  const auto changed = [](Message message, const std::function<void(V3Header&)>& change) {
    change(message.V3());
    return message.Encode();
  };
  // Makes a user with a known name but keys of its own, without putting it into the table, so
  // sender and agent disagree about the keys.
  const auto impostor = [](const char* name, const std::function<void(Target&)>& change) {
    Target user = MakeUser(name, AuthType::kSha, PrivType::kDes);
    change(user);
    return MakeV3(PduType::kGet, std::make_shared<const Target>(user), kAuthPriv).Encode();
  };
  std::string tampered = Get("sha", kAuthNoPriv).Encode();
  // The bit is flipped after encoding, so the digest no longer fits.
  tampered[tampered.size() - 3] ^= 1;

  const std::string usm = ".1.3.6.1.6.3.15.1.1.";
  // The level is that of the report. It rises to kAuthNoPriv when the request proved genuine but
  // its time was wrong, even if the request was encrypted, and to kAuthPriv when only the context
  // was wrong. The other reports go out unprotected, since no shared key has been established.
  const struct {
    const char* what;
    std::string datagram;
    std::string counter;
    SecLevel level = kNoAuthNoPriv;
  } cases[] = {
      {"discovery", MakeV3(PduType::kGet, nullptr, kNoAuthNoPriv).Encode(), usm + "4.0"},
      {"a remote user", Get("remote", kAuthNoPriv).Encode(), usm + "4.0"},
      {"a remote user's keys under our engine id",
       changed(Get("remote", kAuthNoPriv), [](auto& h) { h.engineId = kEngineId; }), usm + "3.0"},
      {"the discovery user", Get("", kNoAuthNoPriv).Encode(), usm + "3.0"},
      {"a disabled user", Get("disabled", kNoAuthNoPriv).Encode(), usm + "3.0"},
      {"privacy without a key", impostor("sha", [](Target&) {}), usm + "1.0"},
      {"a changed byte", tampered, usm + "5.0"},
      {"a wrong privacy key",
       impostor("sha-des", [](Target& user) { user.SetPrivKey(std::string(16, 'k')); }),
       usm + "6.0"},
      {"earlier boots", changed(Get("sha", kAuthNoPriv), [](auto& h) { --h.engineBoots; }),
       usm + "2.0", kAuthNoPriv},
      {"151 s late", changed(Get("sha", kAuthNoPriv), [](auto& h) { h.engineTime -= 151; }),
       usm + "2.0", kAuthNoPriv},
      {"151 s early", changed(Get("sha-des", kAuthPriv), [](auto& h) { h.engineTime += 151; }),
       usm + "2.0", kAuthNoPriv},
      {"another engine's context",
       changed(Get("sha-des", kAuthPriv), [](auto& h) { h.contextEngineId = "other"; }),
       ".1.3.6.1.6.3.11.2.1.3.0", kAuthPriv}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto sent = Deliver(c.datagram);
    ASSERT_EQ(sent.size(), 1u);
    const Message& report = sent[0];
    EXPECT_EQ(report.Type(), PduType::kReport);
    EXPECT_EQ(report.VarBinds().at(0).name.Text(), c.counter);
    EXPECT_GT(report.VarBinds().at(0).value.Unsigned(), 0u);
    EXPECT_EQ(report.V3().securityLevel, c.level);
    // The manager finds the request that a report belongs to by this number, so it must come back
    // unchanged.
    EXPECT_EQ(report.V3().msgId, 0x12345678);
    EXPECT_EQ(report.EngineId(), kEngineId);
    // A report must not ask for a report in turn, or two engines could go on answering each other.
    EXPECT_FALSE(report.V3().reportable);
    EXPECT_EQ(report.Destination(), kManager);
  }
  EXPECT_EQ(handler_.requests.Size(), 0u);

  // 150 s is still inside the window; with the 151 s above this fixes the limit exactly.
  Deliver(changed(Get("sha", kAuthNoPriv), [](auto& h) { h.engineTime -= 150; }));
  EXPECT_EQ(handler_.requests.Size(), 1u);
}

TEST_F(AgentSide, AnswersNothingButRequests) {
  using enum PduType;
  EXPECT_THAT(Deliver(MakeMessage(Version::kV1, kV1Trap).Encode()), IsEmpty());
  for (const PduType type : {kResponse, kInform, kV2Trap, kReport}) {
    EXPECT_THAT(Deliver(MakeMessage(Version::kV2c, type).Encode()), IsEmpty());
    EXPECT_THAT(Deliver(MakeV3(type, users_.Get("sha-des"), kAuthPriv).Encode()), IsEmpty());
  }
  // One v1 trap and four types in two versions make 9. The count is taken before the two further
  // messages below.
  EXPECT_EQ(Count(SnmpStats::kUnknownPduHandlers), 9u);
  // Not even when it claims to be reportable and would otherwise earn one.
  EXPECT_THAT(Deliver(MakeV3(kReport, nullptr, kNoAuthNoPriv).Encode()), IsEmpty());
  // The sender's address is the wildcard, which no reply could reach; the request is dropped
  // before the handler.
  EXPECT_THAT(Deliver(MakeMessage(Version::kV2c, kGet).Encode(), {vok::IPADDRANY, 4000}),
              IsEmpty());
  EXPECT_EQ(handler_.requests.Size(), 0u);
}

TEST_F(AgentSide, AdmitsOnlyAllowedHosts) {
  StackInterface& stack = StackInterface::Instance();
  const std::string get = MakeMessage(Version::kV2c, PduType::kGet).Encode();
  const auto answers = [&](const char* host) {
    return !Deliver(get, {vok::IpAddr(host), 1}).empty();
  };
  const Filter network{vok::IpAddr("10.1.7.7"), vok::IpAddr("255.255.0.0")};
  const Filter bad_mask{vok::IpAddr("10.2.0.1"), vok::IpAddr("junk")};
  stack.AddHost(network);
  stack.AddHost(bad_mask);
  EXPECT_TRUE(answers("10.1.200.3"));
  EXPECT_TRUE(answers("10.2.0.1"));
  EXPECT_FALSE(answers("10.2.0.2"));
  EXPECT_FALSE(answers("127.0.0.1"));

  // While the list has entries, junk from kManager, which is not on it, is dropped without an
  // exception. The same junk from the loopback address is still shown to the watch.
  Deliver("no SNMP", kManager);
  Deliver(get + "trailing", {vok::IPADDRLOOPBACK, 1});
  EXPECT_THAT(watch_.codes.Take(), IsEmpty());
  Deliver("no SNMP", {vok::IPADDRLOOPBACK, 1});
  EXPECT_THAT(watch_.codes.Take(), ElementsAre(Exception::kInvalidFormat));

  stack.RemoveHost(network);
  EXPECT_FALSE(answers("10.1.200.3"));
  stack.RemoveHost(bad_mask);
  // With the last entry removed the list is empty, and an empty list admits any host.
  EXPECT_TRUE(answers("10.2.0.2"));
}

TEST_F(AgentSide, MapsSnmpV1ResponsesByRfc3584) {
  // An error has the form of its request (RFC 1157, 4.1.3), whatever the walk had put in.
  const Message request = MakeMessage(Version::kV1, PduType::kGetNext, {{kSysDescr}, {{1, 3}}});
  // The index is the status set by the handler and the value the one a v1 manager gets: 6
  // (noAccess) becomes 2 (noSuchName), and 13 (resourceUnavailable) becomes 5 (genErr). 19 lies
  // beyond the defined codes and also becomes genErr.
  const int mapped[] = {0, 1, 2, 3, 4, 5, 2, 3, 3, 3, 3, 2, 3, 5, 5, 5, 2, 2, 2, 5};
  for (int status = 1; status < std::ssize(mapped); ++status) {
    handler_.answer = [&](Message& reply) {
      reply.SetError(static_cast<ErrorStatus>(status), 2);
      // Both variables are altered so that the comparison below proves that the request's own were
      // put back.
      reply.VarBinds()[0] = {{1, 3, 6, 1, 2, 1, 1, 2, 0}, AsnValue(ObjectId{1, 3, 6})};
      reply.VarBinds()[1].value.SetType(AsnType::kEndOfMibView);
    };
    const Message reply = Ask(request);
    EXPECT_EQ(static_cast<int>(reply.Error()), mapped[status]) << status;
    EXPECT_EQ(reply.VarBinds(), request.VarBinds());
  }
  // Version 1 has neither of these types, so the reply turns into noSuchName, with index 2 for the
  // second variable that carries them. The good value in the first one is withdrawn too.
  for (const AsnType type : {AsnType::kCounter64, AsnType::kNoSuchInstance}) {
    handler_.answer = [&](Message& reply) {
      reply.VarBinds()[0].value = AsnValue(1);
      reply.VarBinds()[1].value.SetType(type);
    };
    const Message reply = Ask(request);
    EXPECT_EQ(reply.Error(), ErrorStatus::kNoSuchName);
    EXPECT_EQ(reply.ErrorIndex(), 2);
    EXPECT_EQ(reply.VarBinds(), request.VarBinds());
  }
}

TEST_F(AgentSide, AnswersTooBigOrGenErrForWhatCannotBeSent) {
  const auto answer_with = [&](const VarBind& varbind) {
    handler_.answer = [varbind](Message& reply) { reply.VarBinds()[0] = varbind; };
  };
  const Message v1 = MakeMessage(Version::kV1, PduType::kGetNext);
  const Message v2 = MakeMessage(Version::kV2c, PduType::kGetNext);

  // A text of 8000 octets cannot fit a message of at most 8000 once the rest is added. A v1
  // manager gets its variables back with the error, a v2c manager gets none.
  answer_with({{1, 3}, Text(8000)});
  EXPECT_EQ(Ask(v1).Error(), ErrorStatus::kTooBig);
  EXPECT_EQ(Ask(v1).VarBinds(), v1.VarBinds());
  EXPECT_EQ(Ask(v2).Error(), ErrorStatus::kTooBig);
  EXPECT_THAT(Ask(v2).VarBinds(), IsEmpty());
  // Each Ask above sends the request again, so four replies were too big.
  EXPECT_EQ(Count(SnmpStats::kOutTooBigs), 4u);

  answer_with({{1, 3}, Text(1500)});
  EXPECT_EQ(Ask(v2).Error(), ErrorStatus::kNoError);
  // The same 1500 octets that fit the v2c reply do not fit here, because a version 3 request
  // states how much its sender can take. The 8000 in the reply is the agent's own limit.
  const Message limited = Ask(Get("sha-des", kAuthPriv));
  EXPECT_EQ(limited.Error(), ErrorStatus::kTooBig);
  EXPECT_EQ(limited.V3().maxSize, 8000);
  EXPECT_FALSE(limited.V3().reportable);

  // Neither can be encoded: the first number of a name is at most 2, and 0 is no type for a value.
  // The manager gets an error that points at the variable instead of silence.
  for (const VarBind& varbind :
       {VarBind{{7, 7}}, VarBind{{1, 3}, AsnValue(static_cast<AsnType>(0))}}) {
    answer_with(varbind);
    EXPECT_EQ(Ask(v2).Error(), ErrorStatus::kGenErr);
    EXPECT_EQ(Ask(v2).ErrorIndex(), 1);
  }
}

TEST_F(AgentSide, SecuresAReplyWithTheKeysOfItsRequest) {
  const Message request = Get("sha", kAuthNoPriv);
  Target rekeyed = *request.User();
  rekeyed.SetAuthKey(std::string(20, 'k'));
  // Changes the user's key while its request is being handled, as a set request from that user
  // could.
  handler_.answer = [&](Message&) { users_.Put(rekeyed); };
  int updates = 0;
  users_.on_update = [&](const Target&) { ++updates; };

  // The reply must use the old key, the only one the manager can check it with.
  EXPECT_EQ(Ask(request).User()->AuthKey(), request.User()->AuthKey());
  EXPECT_EQ(updates, 1);
  // The old request no longer passes under the new key, while one made from the updated table
  // does.
  EXPECT_EQ(Ask(request).Type(), PduType::kReport);
  EXPECT_EQ(Ask(Get("sha", kAuthNoPriv)).Type(), PduType::kResponse);
}

TEST_F(AgentSide, RepliesFromTheAddressThatWasAsked) {
  Listen();
  // A connected socket hears only its peer.
  const kwrt::UniqueFd manager(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const sockaddr_in peer = vok::ToSockAddr({vok::IpAddr("127.0.0.77"), port_});
  ASSERT_EQ(connect(manager.Get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer), 0);
  ASSERT_TRUE(kwrt::WriteAll(manager.Get(), MakeMessage(Version::kV2c, PduType::kGet).Encode()));
  char byte = 0;
  EXPECT_TRUE(WaitFor([&] { return recv(manager.Get(), &byte, 1, MSG_DONTWAIT) == 1; }));
}

TEST_F(AgentSide, RepliesThatWaitForMoreStillLeaveInTheirOrder) {
  // Stays set for the whole burst, the last reply included, so held replies must also leave when
  // nothing more comes.
  handler_.more_follow = true;
  Listen();
  UdpSocket manager;
  constexpr int32_t kBurst = 40;  // More than go out at once.
  for (int32_t id = 1; id <= kBurst; ++id) {
    Message get = MakeMessage(Version::kV2c, PduType::kGet);
    get.SetRequestId(id);
    manager.SendTo(port_, get.Encode());
  }
  for (int32_t id = 1; id <= kBurst; ++id) {
    const auto reply = manager.Receive();
    ASSERT_TRUE(reply) << id;
    EXPECT_EQ(Decoded(*reply).RequestId(), id);
  }
}

TEST_F(AgentSide, RebindsWhileItRuns) {
  Listen();
  const vok::IpEndpoint any{vok::IPADDRANY, port_};
  const vok::IpEndpoint loopback{vok::IPADDRLOOPBACK, port_};
  const vok::IpEndpoint second{vok::IPADDRLOOPBACK, FreshPort()};
  const std::string get = MakeMessage(Version::kV2c, PduType::kGet).Encode();
  UdpSocket manager;
  const auto answers = [&](uint16_t port) {
    manager.SendTo(port, get);
    return manager.Receive().has_value();
  };
  // The wildcard binding already covers this address and port, so it cannot be opened as well; nor
  // can it be closed, as it was never opened by itself.
  EXPECT_FALSE(dispatcher_->Open(loopback));
  EXPECT_FALSE(dispatcher_->Close(loopback));
  ASSERT_TRUE(dispatcher_->Open(second));
  for (int i = 0; i < 50; ++i) {
    // Even rounds change from the wildcard to the loopback address and odd rounds back, so each
    // close names what the round before opened. The second endpoint must keep answering
    // throughout.
    ASSERT_TRUE(dispatcher_->Close(i % 2 ? loopback : any));
    ASSERT_TRUE(dispatcher_->Open(i % 2 ? any : loopback));
    ASSERT_TRUE(answers(port_));
    ASSERT_TRUE(answers(second.port));
  }
}

TEST_F(AgentSide, OutlivesJunkLongDatagramsAndAHandlerThatThrows) {
  handler_.answer = [](Message& reply) {
    if (reply.GetVersion() == Version::kV1) throw std::runtime_error("handler");
  };
  Listen();
  // Raised so that the test itself can encode a value of 9000 octets, which is more than the 8000
  // the dispatcher was created with.
  Message::SetMaxMessageSize(20000);
  UdpSocket manager;
  manager.SendTo(port_, "");
  manager.SendTo(port_,
                 MakeMessage(Version::kV2c, PduType::kSet, {{kSysDescr, Text(9000)}}).Encode());
  manager.SendTo(port_, MakeMessage(Version::kV1, PduType::kGet).Encode());
  manager.SendTo(port_, MakeMessage(Version::kV2c, PduType::kGet).Encode());
  // The first reply to arrive belongs to the last request, so the three datagrams before it got
  // none and the receiving thread outlived them.
  EXPECT_EQ(manager.Receive(), MakeMessage(Version::kV2c, PduType::kResponse).Encode());
  // The empty and the overlong datagram give one exception each; the handler's own exception is
  // not shown as one.
  EXPECT_THAT(watch_.codes.Take(),
              ElementsAre(Exception::kInvalidFormat, Exception::kInvalidFormat));
  EXPECT_EQ(Count(SnmpStats::kInAsnParseErrs), 2u);
}

class Hook : public Watch {
 public:
  explicit Hook(std::function<void(const Message&, const Exception&)> hook)
      : Watch(Scope::kExceptionsOnly), hook_(std::move(hook)) {
    // Registered in the body, when hook_ is already set, because another thread may call OnExcept
    // at once. The destructor deregisters before hook_ is destroyed.
    StackInterface::Instance().RegisterWatch(*this);
  }
  ~Hook() override { StackInterface::Instance().DeregisterWatch(*this); }
  void OnExcept(const Message& message, const Exception& e) override { hook_(message, e); }

 private:
  std::function<void(const Message&, const Exception&)> hook_;
};

TEST_F(AgentSide, ShowsAWatchTheBytesAndTheSenderOfWhatIsNoSnmp) {
  std::string seen;
  const Hook hook([&](const Message& message, const Exception& exception) {
    seen = kwrt::Format("%s: %s from %s", exception.what(),
                        std::string(kwrt::AsText(message.Datagram())).c_str(),
                        message.Source().address.ToChar().c_str());
  });
  Deliver("hello");
  EXPECT_EQ(seen, "Invalid SNMP message format: hello from 127.0.0.2");
}

TEST(Watches, MayBeReenteredAndAreNotRunningOnceDeregistered) {
  Init();
  StackInterface& stack = StackInterface::Instance();
  std::atomic<bool> entered = false;
  std::atomic<bool> left = false;
  // The outer call, for kBadCommunityName, reports a second exception and so enters this hook
  // again on the same thread. The inner call throws, and that must not reach the outer one, or
  // entered would never be set.
  Hook hook([&](const Message& message, const Exception& exception) {
    if (exception.Code() != Exception::kBadCommunityName) throw std::runtime_error("watch");
    stack.ReportException(message, Exception(Exception::kBadCommunityUse));
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // A slow watch.
    left = true;
  });
  // Declared after the hook and the flags, so it is joined before they are destroyed.
  const std::jthread reporter(
      [&] { stack.ReportException({}, Exception(Exception::kBadCommunityName)); });
  ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
  // Called while the hook is still asleep in the other thread. It must return only when that call
  // is over, otherwise a watch could be destroyed while it runs. The hook's destructor later
  // deregisters it once more, which has to do no harm.
  stack.DeregisterWatch(hook);
  EXPECT_TRUE(left);
  EXPECT_EQ(Count(SnmpStats::kInBadCommunityNames), 1u);
  EXPECT_EQ(Count(SnmpStats::kInBadCommunityUses), 1u);
}

}  // namespace
}  // namespace snmp::testing
