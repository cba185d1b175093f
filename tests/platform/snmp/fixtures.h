// What the tests and the fuzz target of the SNMP stack share.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/text.h"
#include "platform/snmp/decoder.h"
#include "platform/snmp/dispatcher.h"
#include "platform/snmp/stack_interface.h"

namespace snmp::testing {

// Reads two digits at a time and trims before each pair, so spaces may stand between octets but
// not inside one: "02 0080" gives 02 00 80. The digits must come in whole pairs; empty text gives
// no octets.
inline std::string Hex(std::string_view digits) {
  std::string bytes;
  while (!(digits = kwrt::Trim(digits)).empty()) {
    bytes += static_cast<char>(kwrt::ToUInt32(digits.substr(0, 2), 16).value());
    digits.remove_prefix(2);
  }
  return bytes;
}

// The engine id and the password of RFC 3414, A.3.
inline const std::string kEngineId = Hex("000000000000000000000002");
inline constexpr char kPassword[] = "maplesyrup";
inline constexpr char kPrivPassword[] = "pancakes1";
// The boots and time show up in the expected bytes of the codec tests, so a change here has to be
// made there too.
inline constexpr uint32_t kBoots = 7;
inline constexpr uint32_t kTime = 1000;

inline const ObjectId kSysDescr{1, 3, 6, 1, 2, 1, 1, 1, 0};
inline constexpr vok::IpEndpoint kManager{vok::IpAddr(0x7F000002), 4000};
inline constexpr vok::IpEndpoint kAgent{vok::IPADDRLOOPBACK, 161};

inline Target MakeUser(std::string name, AuthType auth = AuthType::kNone,
                       PrivType priv = PrivType::kNone, std::string engine_id = kEngineId) {
  USMAttributes attributes(auth, priv);
  attributes.userName = std::move(name);
  attributes.SetAuthPass(kPassword);
  attributes.SetPrivPass(kPrivPassword);
  Target user;
  user.SetEngineId(std::move(engine_id));
  user.SetEngineBoots(kBoots);
  user.SetEngineTime(kTime);
  user.SetAttributes(attributes);
  // Comes last because localising a key needs the engine id as well as the password. It also
  // erases the passwords, so the user returned holds keys alone.
  user.CalculateKeys();
  return user;
}

/// Finds users by name alone: which engine they may speak for is the stack's to check.
class Users : public TargetLookup {
 public:
  // The first entry has an engine id but no name or keys, so it is filed under the name a default
  // Target has. The others are named after their protocols.
  Users() {
    Target discovery;
    discovery.SetEngineId(kEngineId);
    Put(discovery);
    Put(MakeUser("plain"));
    Put(MakeUser("md5", AuthType::kMd5));
    Put(MakeUser("sha", AuthType::kSha));
    Put(MakeUser("md5-des", AuthType::kMd5, PrivType::kDes));
    Put(MakeUser("sha-des", AuthType::kSha, PrivType::kDes));
  }

  // Replaces the user of the same name with a new constant copy. Whoever already holds the former
  // pointer keeps the former state, so a Target never changes under a reader.
  void Put(const Target& user) {
    std::lock_guard lock(Mutex());
    users_[user.UserName()] = std::make_shared<const Target>(user);
  }
  // Gives null for an unknown name.
  TargetPtr Get(const std::string& name) const {
    std::lock_guard lock(Mutex());
    const auto found = users_.find(name);
    return found == users_.end() ? nullptr : found->second;
  }

  // Takes no lock itself, since Get does.
  TargetPtr RetrieveTarget(const Message& message) const override {
    return Get(message.UserName());
  }
  // Passes the target on but does not store it: later lookups find the old one unless the callback
  // calls Put.
  void UpdateTarget(const Target& target, const Message&) override {
    if (on_update) on_update(target);
  }

  std::function<void(const Target&)> on_update;

 private:
  std::map<std::string, TargetPtr> users_;
};

// The fixed community and request id make encodings predictable. By default the list is one
// varbind, kSysDescr with a NULL value.
inline Message MakeMessage(Version version, PduType type, VarBindList varbinds = {{kSysDescr}}) {
  Message message;
  message.SetVersion(version);
  if (version != Version::kV3) message.SetCommunity("public");
  message.SetType(type);
  message.SetRequestId(0x12345678);
  message.VarBinds() = std::move(varbinds);
  return message;
}

inline Message MakeV3(PduType type, TargetPtr user, SecLevel level) {
  Message message = MakeMessage(Version::kV3, type);
  // Assigns the whole SNMPv3 part, so fields not named here go back to their defaults.
  message.V3() = {.msgId = 0x12345678, .maxSize = 1500, .reportable = true, .securityLevel = level};
  message.SetUser(std::move(user));
  return message;
}

// Lets the decoder's Exception through, which CodeOf relies on, and drops the result that
// DecodeMessage returns beside the message.
inline Message Decoded(std::string_view datagram) {
  Message message;
  DecodeMessage(kwrt::AsBytes(datagram), message);
  return message;
}

/// A list that one thread fills while another looks at it.
template <typename T>
class Shared {
 public:
  void Add(T item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
  }
  size_t Size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  // Empties the list in the same locked step, so no item is returned twice or lost. Items may
  // arrive after a call to Size, so this can return more than Size said.
  std::vector<T> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(items_, {});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<T> items_;
};

class Recorder : public Watch {
 public:
  // Registers in the constructor's body, when both lists exist, and deregisters before they are
  // destroyed, so a callback finds them alive. The stack is given this very object, which cannot
  // be copied or moved because its lists hold mutexes.
  Recorder() { StackInterface::Instance().RegisterWatch(*this); }
  ~Recorder() override { StackInterface::Instance().DeregisterWatch(*this); }

  void OnSend(const Message& message) override { sent.Add(message); }
  // The tests that open no endpoint are not interested in the lack of one.
  void OnExcept(const Message&, const Exception& exception) override {
    if (exception.Code() != Exception::kSocketError) codes.Add(exception.Code());
  }

  Shared<Message> sent;
  Shared<int> codes;
};

/// Answers at once, with whatever `answer` makes of the request.
class Answerer : public RequestHandler {
 public:
  virtual ~Answerer() = default;

  void AddRequest(Dispatcher& dispatcher, MessagePtr request) override {
    // Copied before anything is changed, so the list shows the request as it came in.
    requests.Add(*request);
    request->SetType(PduType::kResponse);
    // Runs after the type is set, so it may choose another, and before the addresses are swapped,
    // so it still sees those of the request. Without a callback the request's own varbinds go
    // back.
    if (answer) answer(*request);
    request->SwapAddrs();
    dispatcher.PostReply(std::move(request), more_follow);
  }

  Shared<Message> requests;
  std::function<void(Message&)> answer;
  bool more_follow = false;
};

}  // namespace snmp::testing
