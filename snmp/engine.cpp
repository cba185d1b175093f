/*
 * Builds, runs and takes down the agent's SNMP engine. Init settles the port and the message size,
 * has Assemble create and connect the parts, and then offers the engine through EngineLease. Start
 * and Stop control the requestor and the dispatcher, and Free drops the parts in an order that
 * respects their references to each other. In between, the class keeps endpoints_ in step with the
 * dispatcher, registers watches, writes the configuration script and passes notifications to the
 * trap router.
 */
#include "snmp/engine.h"

#include <system_error>

#include <velmora/log.h>
#include <velmora/master_agent.h>
#include <velmora/snmp/stats.h>
#include <velmora/user_store.h>

#include "console/console_watch.h"
#include "foundation/ini_file.h"
#include "mib/registry.h"
#include "platform/runtime/text.h"
#include "platform/snmp/dispatcher.h"
#include "platform/snmp/library.h"
#include "platform/snmp/stack_interface.h"
#include "snmp/allowed_hosts.h"
#include "snmp/commands.h"
#include "snmp/engine_lease.h"
#include "snmp/internal_requests.h"
#include "snmp/requestor.h"
#include "snmp/tracer.h"
#include "snmp/users/agent_usm.h"
#include "traps/trap_commands.h"
#include "traps/trap_router.h"
#include "traps/trap_table.h"
#include "vacm/vacm.h"

namespace velmora {
namespace {

constexpr uint32_t MAX_IP_AGE = 6000;  // Ticks.
constexpr char DEFUSER[] = ".users";
constexpr uint16_t kStandardPort = 161;
constexpr unsigned kLargeMessageSize = 8000;

void ConfigureMessageSize(const CIniFile& settings) {
  constexpr char kKey[] = "SnmpPduSize";
  if (unsigned size = 0; settings.GetValue(kKey, size)) {
    // A size of exactly kMinMessageSize is turned down too, and the maximum then stays what it
    // was.
    if (size > snmp::Message::kMinMessageSize) {
      snmp::Message::SetMaxMessageSize(size);
    } else {
      KWLog(KW_LOG_INFO, "[SNMP] Configured value for %s is too small", kKey);
    }
    if (size > kLargeMessageSize) {
      KWLog(KW_LOG_INFO,
            "[SNMP] WARNING: Maximum PDU size is > 8k - some GetBulk PDUs may not be sent on UDP "
            "ports");
    }
  }
  KWLog(KW_LOG_DEBUG, "[SNMP] Maximum PDU size has been set to %u",
        snmp::Message::MaxMessageSize());
}

std::string UserFileName(const CIniFile& settings) {
  std::string name;
  if (settings.GetValue("UserFile", name)) return name;
  KWLog(KW_LOG_DEBUG, "[SNMP] Using default filename %s for user information", DEFUSER);
  return DEFUSER;
}

}  // namespace

CSnmpSys::CSnmpSys() = default;

CSnmpSys::~CSnmpSys() { Free(); }

bool CSnmpSys::Init(CIniFile& settings, uint16_t port, bool no_udp) {
  ChoosePort(settings, port, no_udp);
  // Must come before Assemble, which creates the dispatcher with the maximum that is set here.
  ConfigureMessageSize(settings);
  try {
    if (!Assemble(UserFileName(settings))) return false;
  } catch (const std::system_error& error) {
    KWLog(KW_LOG_FATAL, "[SNMP] Could not build the engine: %s", error.what());
    return false;
  }
  // Offered last, when all parts exist; Free withdraws the engine before it drops the first of
  // them.
  EngineLease::Offer(*this);
  return true;
}

void CSnmpSys::ChoosePort(const CIniFile& settings, uint16_t port, bool no_udp) {
  // The setting counts only when the caller passes port 0. Then -1 turns UDP off, 1 to 65534 is
  // taken as it is, and anything else gives the standard port: 1161 stays 1161, but 70000 becomes
  // 161.
  const int configured = port == 0 ? settings.ValueOr("UdpPort", 0) : 0;
  if (port == 0) port = configured > 0 && configured < UINT16_MAX ? configured : kStandardPort;
  no_udp_ = no_udp || configured == -1;
  any_endpoint_ = {vok::IPADDRANY, no_udp_ ? uint16_t{0} : port};
}

bool CSnmpSys::Assemble(const std::string& user_file) {
  using snmp::PduType;
  // Parts are made after those they refer to: the requestor needs the mux, the dispatcher is given
  // the requestor and the users, and the trap router needs the table and the users.
  mux_ = std::make_unique<CSnmpMux>();
  requestor_ = std::make_unique<AgentRequestor>(*mux_);
  UserStore::Create(user_file, any_endpoint_.port);
  usm_ = std::make_unique<AgentUSM>();
  mib_ = std::make_unique<CMib>();
  allowed_hosts_ = std::make_unique<CSecurity>(snmp::StackInterface::Instance());

  const unsigned size = snmp::Message::MaxMessageSize();
  dispatcher_ = snmp::Dispatcher::Create(snmp::Dispatcher::Type::kAgent, size, size);
  dispatcher_->SetRequestHandler(*requestor_);
  dispatcher_->SetTargetLookup(*usm_);
  if (no_udp_) {
    KWLog(KW_LOG_INFO, "All SNMP connections have been disabled");
  } else if (!OpenAnyEndpoint()) {
    return false;
  }

  const CSnmpSinkFactory factory(*mib_);
  internal_requests_ = std::make_unique<CSnmpConsole>(factory);
  console_watch_ = std::make_unique<CConsoleWatch>();
  for (const PduType type : {PduType::kGet, PduType::kGetNext, PduType::kGetBulk, PduType::kSet}) {
    mux_->AddSink(type, factory.Create(type));
  }

  trap_table_ = std::make_unique<CTrapTable>();
  trap_router_ = std::make_unique<CTrapRouter>(*trap_table_, usm_.get());
  // Writes the address into trap_router_, so it cannot come any earlier.
  RefreshAgentAddress();
  AddWatch(*trap_router_);
  AddWatch(*console_watch_);
  vacm::Init();
  return true;
}

void CSnmpSys::Start() {
  // The requestor goes first, so that its thread is there when the dispatcher brings requests. If
  // it fails, the dispatcher is not started at all.
  if (!requestor_->StartThread() || !dispatcher_->Start()) {
    KWLog(KW_LOG_FATAL, "[SNMP] Could not start a thread: requests will not be answered");
  }
}

void CSnmpSys::Stop() {
  {
    // Covers only the removal of the watches. It is released before the two Stop calls, so that a
    // thread that needs the MIB lock to finish its work can still get it.
    const MibLock lock;
    RemoveWatches();
  }
  dispatcher_->Stop();
  requestor_->Stop();
}

// Also runs from the destructor and after an Assemble that ended early, so any part may be null
// here.
void CSnmpSys::Free() {
  EngineLease::Withdraw(*this);
  // The stack's list has plain pointers to the watches, so they must be off it before the objects
  // are destroyed.
  RemoveWatches();
  // The dispatcher goes before the requestor and the users that it was given, and the requestor
  // before its mux.
  dispatcher_.reset();
  console_watch_.reset();
  requestor_.reset();
  mux_.reset();
  internal_requests_.reset();
  mib_.reset();
  tracer_.reset();
  trap_router_.reset();  // Its threads use the table and the users until they stop.
  trap_table_.reset();
  allowed_hosts_.reset();
  usm_.reset();
  UserStore::Destroy();
  vacm::Cleanup();
}

// Endpoints

bool CSnmpSys::OpenEndpoint(const vok::IpEndpoint& endpoint) {
  // endpoints_ takes in only what the dispatcher has really opened.
  if (!dispatcher_->Open(endpoint)) return false;
  endpoints_.insert(endpoint);
  return true;
}

bool CSnmpSys::OpenAnyEndpoint() {
  if (OpenEndpoint(any_endpoint_)) return true;
  KWLog(KW_LOG_FATAL, "[SNMP] Could not bind to port %i", any_endpoint_.port);
  return false;
}

bool CSnmpSys::AddSocket(const vok::IpEndpoint& endpoint) {
  if (no_udp_) return false;
  // The any-address endpoint gives way to a particular one, and is closed first because both may
  // want the same port. If the new endpoint cannot be opened and no other is left, it is opened
  // again below, so that the agent still listens.
  if (endpoints_.erase(any_endpoint_) > 0) dispatcher_->Close(any_endpoint_);
  if (OpenEndpoint(endpoint)) return true;
  if (endpoints_.empty()) OpenAnyEndpoint();
  return false;
}

bool CSnmpSys::RemoveSocket(const vok::IpEndpoint& endpoint) {
  if (no_udp_) return false;
  endpoints_.erase(endpoint);
  const bool closed = dispatcher_->Close(endpoint);
  // Once the last endpoint is gone, the agent goes back to listening on any address. The result is
  // false if that fails, even when the endpoint itself was closed.
  const bool listening = !endpoints_.empty() || OpenAnyEndpoint();
  return closed && listening;
}

bool CSnmpSys::FindPorts(const vok::IpAddr& address, std::string& ports) const {
  for (const vok::IpEndpoint& endpoint : endpoints_) {
    // Ports are appended, each with a space after it, and the result goes by the whole string, so
    // the caller must pass it in empty.
    if (endpoint.address == address) ports += kwrt::Format("%i ", endpoint.port);
  }
  return !ports.empty();
}

// Watches

void CSnmpSys::AddWatch(snmp::Watch& watch) {
  snmp::StackInterface::Instance().RegisterWatch(watch);
}

void CSnmpSys::RemoveWatch(snmp::Watch& watch) {
  snmp::StackInterface::Instance().DeregisterWatch(watch);
}

void CSnmpSys::RemoveWatches() {
  if (console_watch_) RemoveWatch(*console_watch_);
  if (trap_router_) RemoveWatch(*trap_router_);
  SetTrace(false, false);
}

bool CSnmpSys::SetTrace(bool on, bool to_file) {
  if (on) {
    if (!tracer_) tracer_ = std::make_unique<CSnmpTracer>(master->GetConsole());
    tracer_->SetLog(to_file);
    AddWatch(*tracer_);
  } else if (tracer_) {
    // The tracer is kept for the next time, so its presence does not mean that tracing is on;
    // tracing_ tells that.
    RemoveWatch(*tracer_);
  }
  tracing_ = on;
  // False only when tracing is switched off while no tracer exists.
  return tracer_ != nullptr;
}

trace_t CSnmpSys::Tracing() const {
  // tracing_ is set only once there is a tracer, and Free clears it before it drops the tracer, so
  // tracer_ is not null below.
  if (!tracing_) return TRACE_OFF;
  return tracer_->ToFile() ? TRACE_FILE : TRACE_CONSOLE;
}

// The configuration script

void CSnmpSys::SaveDefaultConfig(CIniFile& /*settings*/, FILE* script) const {
  if (mib_) mib_->SaveDefaultConfig(script);
}

void CSnmpSys::SaveConfig(CIniFile& /*settings*/, FILE* script) const {
  if (mib_) mib_->SaveConfig(script);
  if (allowed_hosts_) allowed_hosts_->ConfigSave(script);

  const bool on_all_interfaces = endpoints_.contains(any_endpoint_);
  // With nothing but the any-address endpoint there is no binding to restore, since Init opens
  // that one by itself.
  if (on_all_interfaces && endpoints_.size() == 1) return;
  const auto write = [script](const vok::IpEndpoint& endpoint) {
    std::fprintf(script, "interface bind %s %i\n", endpoint.address.ToChar().c_str(),
                 endpoint.port);
  };
  std::fputs("# Interface Bindings\n", script);
  for (const vok::IpEndpoint& endpoint : endpoints_) {
    if (endpoint != any_endpoint_) write(endpoint);
  }
  // An operator has bound it again beside others. Any binding after it would close it.
  if (on_all_interfaces) write(any_endpoint_);
}

// Notifications

void CSnmpSys::RefreshAgentAddress() {
  master->AgentInfo(false);
  trap_router_->SetAgentAddr(master->GetAddress().GetAddr());
}

bool CSnmpSys::SendTrap(TrapData& notification, const char* name) {
  if (!traps_enabled_) return false;
  // Refreshes the address only if more than 6000 ticks have passed since the last time. The
  // unsigned difference survives a wrap of the counter: from 4,294,967,000 to 6,000 it is 6,296,
  // which is enough.
  if (const uint32_t now = snmp::UpTime(); now - last_address_refresh_ > MAX_IP_AGE) {
    last_address_refresh_ = now;
    RefreshAgentAddress();
  }
  // Without a name the notification is broadcast.
  return name ? trap_router_->Send(notification, name) : trap_router_->Broadcast(notification);
}

// Unlike SendTrap, this does not look at the age of the agent's address.
bool CSnmpSys::BroadcastTrap(TrapData& notification) {
  return traps_enabled_ && trap_router_->Broadcast(notification);
}

ITrapTable* CSnmpSys::TrapTable() const { return trap_table_.get(); }

ITrapRouter* CSnmpSys::TrapRouter() const { return trap_router_.get(); }

// Goes through the trap router, so unlike the two getters above it may only be called while the
// engine is assembled.
INotifyTable* CSnmpSys::NotifyTable() const { return trap_router_->NotifyTable(); }

snmp::SnmpStats& CSnmpSys::Stats() { return snmp::SnmpStats::Instance(); }

// Registers console commands only; no engine has to exist yet.
void SnmpApiInit() {
  SnmpCommandsRegister();
  TrapCommandsRegister();
}

void SnmpApiClose() {
  SnmpCommandsDeregister();
  TrapCommandsDeregister();
}

}  // namespace velmora
