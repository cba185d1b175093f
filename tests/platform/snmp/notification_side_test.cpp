#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/snmp/library.h"
#include "tests/platform/snmp/fixtures.h"
#include "tests/support/ports.h"
#include "tests/support/process.h"
#include "tests/support/udp_socket.h"

namespace snmp::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using velmora::testing::Process;
using velmora::testing::UdpSocket;
using velmora::testing::WaitFor;
using enum SecLevel;
using enum Dispatcher::RequestKind;

class NotificationSide : public ::testing::Test, public ReplyHandler {
 protected:
  NotificationSide() {
    Init();
    users_.on_update = [this](const Target& target) {
      users_.Put(target);
      learned_.Add(target);
    };
    dispatcher_->SetReplyHandler(*this);
    dispatcher_->SetTargetLookup(users_);
    EXPECT_TRUE(dispatcher_->Open({}));
  }

  void OnReply(Dispatcher&, const Message& reply) override { replies_.Add(reply.RequestId()); }
  void OnUnknownReply(Dispatcher&, const Message& reply) override {
    unknown_.Add(reply.RequestId());
  }

  MessagePtr Notification(Version version, PduType type, const char* user = "",
                          SecLevel level = kNoAuthNoPriv) const {
    auto message = std::make_unique<Message>();
    message->InitNotification(version, type, {1, 3, 6, 1, 6, 3, 1, 1, 5, 1}, 5, {});
    message->SetDestination({vok::IPADDRLOOPBACK, port_});
    message->SetCommunity("public");
    message->SetUserName(user);
    message->V3().securityLevel = level;
    return message;
  }

  int32_t Inform(Version version, const char* user = "", SecLevel level = kNoAuthNoPriv) {
    return dispatcher_->SendRequest(Notification(version, PduType::kInform, user, level), kInform)
        .value();
  }

  // An answer to the SNMPv3 inform `request`, whose request id is `id`.
  static Message Answer(PduType type, const Message& request, int32_t id, TargetPtr user,
                        SecLevel level) {
    Message answer = MakeV3(type, std::move(user), level);
    answer.V3().msgId = request.V3().msgId;
    answer.SetRequestId(id);
    if (type == PduType::kReport) answer.VarBinds() = {{ObjectId(".1.3.6.1.6.3.15.1.1.2.0")}};
    return answer;
  }

  template <typename T>
  static std::vector<T> Await(Shared<T>& list, size_t count = 1) {
    EXPECT_TRUE(WaitFor([&] { return list.Size() >= count; }));
    return list.Take();
  }

  const uint16_t port_ = velmora::testing::FreshPort();
  Users users_;
  Recorder watch_;
  Shared<Target> learned_;
  Shared<int32_t> replies_;
  Shared<int32_t> unknown_;
  std::unique_ptr<Dispatcher> dispatcher_ =
      Dispatcher::Create(Dispatcher::Type::kNotification, 8000, 8000);
};

TEST_F(NotificationSide, DiscoversAndInformsARealReceiver) {
  const velmora::testing::TempDir dir;
  dir.Write("receiver.conf",
            "disableAuthorization yes\n"
            "createUser far SHA maplesyrup DES pancakes1\n"
            "createUser -e 0x000000000000000000000002 md5-des MD5 maplesyrup DES pancakes1\n");
  const Process receiver({"snmptrapd", "-f", "-C", "-c", dir.Path("receiver.conf"), "-X", "-n",
                          "-On", "-Le", "-F", "%P %v\n", "udp:127.0.0.1:" + std::to_string(port_)});
  ASSERT_TRUE(WaitFor([&] { return receiver.Errors().find("version") != std::string::npos; }));
  ASSERT_TRUE(dispatcher_->Start());

  ASSERT_TRUE(dispatcher_->SendRequest(Notification(Version::kV3, PduType::kInform), kDiscovery));
  const std::string engine_id = Await(learned_).at(0).EngineId();
  // With a clock that is far out, as after a restart of either side.
  users_.Put(MakeUser("far", AuthType::kSha, PrivType::kDes, engine_id));
  const int32_t secured = Inform(Version::kV3, "far", kAuthPriv);
  EXPECT_THAT(Await(replies_), ElementsAre(secured));
  EXPECT_NE(users_.Get("far")->EngineBoots(), kBoots);
  const int32_t plain = Inform(Version::kV2c);
  EXPECT_THAT(Await(replies_), ElementsAre(plain));
  EXPECT_EQ(unknown_.Size(), 0u);

  MessagePtr trap = Notification(Version::kV3, PduType::kV2Trap, "md5-des", kAuthPriv);
  ASSERT_TRUE(users_.Secure(*trap));
  ASSERT_TRUE(dispatcher_->Send(std::move(trap)));
  EXPECT_TRUE(WaitFor([&] { return receiver.Errors().find("user md5-des") != std::string::npos; }));
  EXPECT_THAT(receiver.Errors(), HasSubstr("INFORM, SNMP v3, user far"));
}

TEST_F(NotificationSide, CountsOnlyAResponseThatIsSecuredLikeItsInform) {
  UdpSocket receiver(port_);
  ASSERT_TRUE(dispatcher_->Start());
  const int32_t id = Inform(Version::kV3, "sha-des", kAuthPriv);
  const Message inform = Decoded(receiver.Receive().value());
  EXPECT_TRUE(inform.V3().reportable);
  const TargetPtr user = users_.Get("sha-des");
  const auto response = [&](TargetPtr by, SecLevel level) {
    return Answer(PduType::kResponse, inform, id, std::move(by), level);
  };

  Message community = MakeMessage(Version::kV2c, PduType::kResponse);
  community.SetRequestId(id);
  Target guess = *user;
  guess.SetAuthKey(std::string(20, 'k'));
  Message stale = response(user, kAuthPriv);
  stale.V3().engineTime -= 200;
  const struct {
    Message forged;
    int code;
  } cases[] = {
      {community, Exception::kBadSecurityModel},
      {response(user, kNoAuthNoPriv), Exception::kUnsupportedSecLevel},
      {response(user, kAuthNoPriv), Exception::kUnsupportedSecLevel},
      {response(users_.Get("md5-des"), kAuthPriv), Exception::kUnknownUser},
      {response(std::make_shared<const Target>(guess), kAuthPriv), Exception::kWrongDigest},
      {stale, Exception::kNotInTimeWindow},
      {MakeMessage(Version::kV2c, PduType::kGet), Exception::kUnknownPduHandler}};
  for (const auto& c : cases) {
    receiver.Reply(c.forged.Encode());
    EXPECT_THAT(Await(watch_.codes), ElementsAre(c.code));
  }
  receiver.Reply(Answer(PduType::kReport, inform, id, user, kNoAuthNoPriv).Encode());
  EXPECT_THAT(Await(unknown_), ElementsAre(id));
  EXPECT_EQ(replies_.Size() + learned_.Size(), 0u);

  receiver.Reply(response(user, kAuthPriv).Encode());
  EXPECT_THAT(Await(replies_), ElementsAre(id));
  receiver.Reply(response(user, kAuthPriv).Encode());
  EXPECT_THAT(Await(unknown_), ElementsAre(id));
}

TEST_F(NotificationSide, SendsAgainOnceAfterATimeWindowReport) {
  UdpSocket receiver(port_);
  ASSERT_TRUE(dispatcher_->Start());
  const int32_t id = Inform(Version::kV3, "md5", kAuthNoPriv);
  const auto report_on = [&](const Message& inform) {
    Message report = Answer(PduType::kReport, inform, id, users_.Get("md5"), kAuthNoPriv);
    report.V3().engineBoots = 2;
    report.V3().engineTime = 50000;
    receiver.Reply(report.Encode());
  };
  const Message first = Decoded(receiver.Receive().value());
  report_on(first);
  const Message second = Decoded(receiver.Receive().value());
  EXPECT_EQ(second.RequestId(), id);
  EXPECT_NE(second.V3().msgId, first.V3().msgId);
  EXPECT_EQ(second.V3().engineBoots, 2u);
  EXPECT_GE(second.V3().engineTime, 50000u);

  report_on(second);
  EXPECT_THAT(Await(unknown_), ElementsAre(id));
  EXPECT_EQ(watch_.sent.Size(), 2u);
}

TEST_F(NotificationSide, NeverSendsBelowTheLevelAskedFor) {
  Inform(Version::kV3, "nobody", kNoAuthNoPriv);
  Inform(Version::kV3, "sha", kAuthPriv);
  dispatcher_->Stop();
  EXPECT_THAT(watch_.codes.Take(),
              ElementsAre(Exception::kUnknownUser, Exception::kUnsupportedSecLevel));
  EXPECT_EQ(watch_.sent.Size(), 0u);
}

TEST_F(NotificationSide, BoundsItsQueueAndEmptiesItOnStop) {
  UdpSocket receiver(port_);
  dispatcher_->SetQueueLimit(50);
  const auto send = [&] {
    return dispatcher_->Send(Notification(Version::kV2c, PduType::kV2Trap));
  };
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(send());
  EXPECT_FALSE(send());
  ASSERT_TRUE(dispatcher_->Start());
  dispatcher_->Stop();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(receiver.Receive());
  EXPECT_FALSE(send());
}

TEST_F(NotificationSide, UnansweredInformsHoldUpOnlyOtherInformsUntilCancelled) {
  UdpSocket receiver(port_);
  dispatcher_->SetQueueLimit(1);
  ASSERT_TRUE(dispatcher_->Start());
  const int32_t id = Inform(Version::kV2c);
  Message response = Decoded(receiver.Receive().value());
  EXPECT_FALSE(dispatcher_->SendRequest(Notification(Version::kV2c, PduType::kInform), kInform));
  EXPECT_TRUE(dispatcher_->Send(Notification(Version::kV2c, PduType::kV2Trap)));
  ASSERT_TRUE(receiver.Receive());

  dispatcher_->Cancel(id);
  response.SetType(PduType::kResponse);
  receiver.Reply(response.Encode());
  EXPECT_THAT(Await(unknown_), ElementsAre(id));
  EXPECT_NE(Inform(Version::kV2c), id);
}

}  // namespace
}  // namespace snmp::testing
