// Takes a datagram through the stack and the processors to a module's callbacks, and checks that
// no response gives away a secret or anything outside a view.
//
// Mutation would never find a valid digest, so a request under the community "v3" is sent a second
// time as an authPriv request of SNMPv3.

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include <velmora/master_agent.h>
#include <velmora/module.h>

#include "platform/snmp/stack_interface.h"
#include "snmp/processors/factory.h"
#include "snmp/requestor.h"
#include "snmp/users/agent_usm.h"
#include "tests/support/agent.h"
#include "tests/support/ports.h"
#include "tests/support/udp_socket.h"

namespace {

using namespace velmora;
using snmp::PduType;

// Feeds each datagram to an agent-side dispatcher whose requests pass through AddRequest to the
// requestor and the sinks in the mux. Harness is both the request handler, where it may prepare
// the secured second request, and the watch, where OnSend inspects what goes out. It is built once
// and kept between inputs, while Run opens and closes the sub-agent around each one.
constexpr std::string_view kSecret = "swordfish";
constexpr std::string_view kOutsideTheView = "fixed";

constexpr char kSettings[] =
    "LogLevel=1\nDefaultAddress=127.0.0.1\nUdpPort=-1\nForceIndexesReadable=false\n"
    "AgentIdUniqueId=00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n";

// Both users are in group all, so a secured request gets the same view as an open one. The longer
// subtree decides: .5.1.11 is outside the view although .5.1 is included.
constexpr char kScript[] =
    "community set default public ro\n"
    "community set default private rw\n"
    "community set default creator rc\n"
    "user add open\n"
    "user add secure SHA authpassword DES privpassword\n"
    "vacm add group all open usm\n"
    "vacm add group all secure usm\n"
    "vacm add view most .1.3.6.1.4.1.48213.99.5.1 included\n"
    "vacm add view most .1.3.6.1.4.1.48213.99.5.1.11 excluded\n"
    "vacm add view most .1.3.6.1.4.1.48213.99.5.2 included\n"
    "vacm add entry all usm noAuthNoPriv most most none\n";

struct StartedAgent : testing::Agent {
  StartedAgent() {
    Write("init.cfg", kSettings);
    Write("agent.cfg", kScript);
    Start();
  }
};

/// A dispatcher and processors on the agent's registry and users, all on the calling thread.
class Harness final : snmp::RequestHandler, snmp::Watch {
 public:
  // Each of the four request types gets its own sink, made on the agent's registry, before the
  // dispatcher opens.
  Harness() {
    const MibLock lock;
    const CSnmpSinkFactory factory(*mib);
    for (const auto type : {PduType::kGet, PduType::kGetNext, PduType::kGetBulk, PduType::kSet}) {
      mux_.AddSink(type, factory.Create(type));
    }
    dispatcher_->SetRequestHandler(*this);
    dispatcher_->SetTargetLookup(users_);
    if (!dispatcher_->Open(local_)) std::abort();
    snmp::StackInterface::Instance().RegisterWatch(*this);
  }
  ~Harness() override { snmp::StackInterface::Instance().DeregisterWatch(*this); }

  void Run(std::string_view datagram) {
    const MibLock lock;
    // Set once for both passes: the second datagram is encrypted, so OnSend has to look for echoed
    // values in the plain one.
    input_ = datagram;
    if (!KWSubAgentInit(1)) std::abort();
    Receive(datagram);
    // A plain move would leave the optional engaged; the exchange empties it before the second
    // pass.
    if (const auto secured = std::exchange(secured_, std::nullopt)) Receive(*secured);
    KWSubAgentClose();
  }

 private:
  void Receive(std::string_view datagram) {
    dispatcher_->Receive(kwrt::AsBytes(datagram), {vok::IPADDRLOOPBACK, manager_.Port()}, local_);
  }

  // The copy for the second pass is made first, because Serve takes over the request.
  void AddRequest(snmp::Dispatcher& dispatcher, snmp::MessagePtr request) override {
    if (request->Community() == "v3") secured_ = Secured(*request);
    requestor_.Serve(dispatcher, std::move(request));
  }

  // Takes its own copy, so the request being served keeps its version and community.
  std::optional<std::string> Secured(snmp::Message request) const {
    request.SetVersion(snmp::Version::kV3);
    request.V3().securityLevel = snmp::SecLevel::kAuthPriv;
    request.V3().maxSize = snmp::Message::kMinMessageSize;
    request.SetUserName("secure");
    request.SetEngineId(master->GetEngineId());
    // The user has both an authentication and a privacy password in kScript, so a refusal here
    // counts as a failure.
    if (!users_.Secure(request)) std::abort();
    try {
      return request.Encode();
    } catch (const snmp::Exception&) {
      // A request that cannot be encoded again just gets no second pass.
      return std::nullopt;
    }
  }

  void OnSend(const snmp::Message& response) override {
    for (const snmp::VarBind& vb : response.VarBinds()) {
      const std::string_view value = vb.value.Octets().View();
      const bool forbidden = value == kSecret || (value == kOutsideTheView &&
                                                  response.GetVersion() == snmp::Version::kV3);
      // A response may repeat what the request carried, so a forbidden value counts only if the
      // input does not contain it. A datagram that itself holds "fixed" may get "fixed" back.
      if (forbidden && input_.find(value) == input_.npos) std::abort();
    }
  }

  // Members are built in this order: the agent starts first, mux_ exists before requestor_ refers
  // to it, and the constructor body runs last.
  StartedAgent agent_;
  AgentUSM users_;
  CSnmpMux mux_;
  AgentRequestor requestor_{mux_};
  const testing::UdpSocket manager_;
  const vok::IpEndpoint local_{vok::IPADDRLOOPBACK, testing::FreshPort()};
  const std::unique_ptr<snmp::Dispatcher> dispatcher_ =
      snmp::Dispatcher::Create(snmp::Dispatcher::Type::kAgent, snmp::Message::kDefaultMessageSize,
                               snmp::Message::kDefaultMessageSize);
  std::string_view input_;
  std::optional<std::string> secured_;
};

}  // namespace

// An empty input is still passed on; only a leading zero octet is turned away.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A console request would have the agent connect to a port of the input's choosing.
  if (size > 0 && data[0] == 0) return 0;
  static Harness harness;
  harness.Run(kwrt::AsText({data, size}));
  return 0;
}
