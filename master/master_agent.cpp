// The agent object: its settings, its initialisation and the services it gives the other parts.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <utility>

#include <velmora/console.h>
#include <velmora/log.h>
#include <velmora/master_agent.h>
#include <velmora/unix_file.h>
#include <velmora/values.h>

#include "console/console.h"
#include "foundation/ini_file.h"
#include "foundation/timer_thread.h"
#include "master/active_stack.h"
#include "master/boot_loop.h"
#include "master/engine_identity.h"
#include "master/info_record.h"
#include "master/own_files.h"
#include "master/settings_usage.h"
#include "master/subagent_list.h"
#include "mib/registry.h"
#include "netif/lifecycle.h"
#include "netif/protocol_desc.h"
#include "platform/runtime/file.h"
#include "platform/runtime/path.h"
#include "platform/runtime/secrets.h"
#include "platform/runtime/text.h"
#include "platform/snmp/library.h"
#include "snmp/engine.h"
#include "snmp/engine_lease.h"

namespace velmora {
namespace {

constexpr char kIniFile[] = "init.cfg";
constexpr char kUndefined[] = "(undefined)";

constexpr uint16_t kDefaultPort = 161;
constexpr int kHighestPort = 65534;
constexpr int kNoUdpPort = -1;

/// The key that switches each version off, by the version's number on the wire.
constexpr const char* kDisablingKeys[] = {"DisableV1", "DisableV2", nullptr, "DisableV3"};

}  // namespace

CMasterAgent* master = nullptr;

CMasterAgent::CMasterAgent()
    : vendor_(kUndefined),
      vendor_id_(kUndefined),
      forced_index_access_(KW_MIBACCESS_NOACCESS),
      ini_(std::make_unique<CIniFile>()),
      usage_(std::make_unique<SettingsUsage>()),
      info_(std::make_unique<InfoRecord>()),
      identity_(std::make_unique<EngineIdentity>(*ini_)),
      active_(std::make_unique<ActiveStack>()),
      loop_(std::make_unique<BootLoop>(*this)),
      protocol_desc_(std::make_unique<CProtocolDesc>()),
      modules_(std::make_unique<CSubAgentList>()) {
  master = this;
  ini_->SetOwnFiles(AgentOwnFiles);
  snmp::Init();
}

// Main leaves only the console behind; the rest is for a host that never got that far. It all
// happens here, because the parts call the agent object while they go.
CMasterAgent::~CMasterAgent() {
  KWLog(KW_LOG_DEBUG, "[MASTER] Destroying");
  usage_->Log();
  DestroyTimerThread();
  modules_->UnloadAll();
  FreeEngine();
  if (console_) {
    console_->Stop();
    if (!loop_->HasRun()) CleanupCommandRegistry();
    console_.reset();
  }
  KWLogClose();
  kwrt::SetReplaceRecord({});
  if (config_lock_ >= 0) close(config_lock_);
}

void CMasterAgent::SetRootDir(const char* path) {
  root_dir_ = path;
  info_->SetRootDir(path);
}

bool CMasterAgent::SetConfigDir(const char* path) {
  config_dir_ = kwrt::CFileString(root_dir_).Append(path).Text();
  std::error_code ignored;
  if (!std::filesystem::is_directory(config_dir_, ignored)) {
    KWLog(KW_LOG_FATAL, "[MASTER] Configuration directory (%s) does not exist",
          config_dir_.c_str());
    return false;
  }
  if (!LockConfigDir()) return false;
  kwrt::SetKeyDirectory(config_dir_);
  // A save that a crash cut short is finished, or forgotten, before anything reads its files.
  kwrt::SetReplaceRecord(SaveRecordPath());
  if (!kwrt::FinishReplace(SaveRecordPath())) {
    KWLog(KW_LOG_WARNING, "[MASTER] Cannot complete the save that %s records: %s",
          SaveRecordPath().c_str(), std::strerror(errno));
  }
  const std::string ini_path = MakeConfigPath(kIniFile);
  if (!kwrt::CUnixFile::Exists(ini_path)) {
    KWLog(KW_LOG_FATAL, "[MASTER] Cannot read %s", ini_path.c_str());
  }
  return true;
}

void CMasterAgent::SetRootUser(bool root) {
  root_user_ = root;
  if (!root) KWLog(KW_LOG_INFO, "Running as non root");
}

void CMasterAgent::SetAddress(const char* address, bool is_explicit) {
  MibLock lock;
  info_->SetAddress(address, is_explicit);
}

void CMasterAgent::SetServicePort(uint16_t port) { udp_port_ = host_port_ = port; }

void CMasterAgent::SetVendor(const char* vendor, const char* vendor_id) {
  vendor_ = vendor;
  vendor_id_ = vendor_id;
}

bool CMasterAgent::ReadCfg() {
  MibLock lock;
  const bool readable = ini_->Rescan(kIniFile, true);
  // Whatever was logged so far opened the log without its settings.
  if (!std::exchange(settings_read_, true)) KWLogClose();
  KWLog(KW_LOG_DEBUG, "[MASTER] Reading init.cfg");
  if (!readable) KWLog(KW_LOG_WARNING, "[MASTER] Cannot process %s", kIniFile);

  std::string address = LocalHostName().value_or("");
  const bool is_explicit = ini_->GetValue("DefaultAddress", address);
  info_->SetAddress(address, is_explicit);

  const bool port_valid = host_port_ != 0 || ReadUdpPort();
  config_script_ = ini_->ValueOr<std::string>("AgentCfg", "agent.cfg");
  state_script_ = ini_->ValueOr<std::string>("AgentState", "agent.state");
  identity_->ReadAgentId();
  ReadIndexAccess();
  restore_ = ini_->ValueOr<bool>("RestoreState", restore_);
  if (ini_->ValueOr("LogVars", false)) usage_->Enable();
  ReadBoots();
  return readable && port_valid;
}

bool CMasterAgent::ReadUdpPort() {
  std::string text;
  const int port =
      ini_->GetValue("UdpPort", text) ? kwrt::LeadingInt(text).value_or(0) : kDefaultPort;
  if (port != kNoUdpPort && (port < 1 || port > kHighestPort)) {
    KWLog(KW_LOG_FATAL, "[MASTER] Missing or invalid UDP port specified in configuration file");
    return false;
  }
  no_udp_ = port == kNoUdpPort;
  udp_port_ = no_udp_ ? 0 : port;
  return true;
}

void CMasterAgent::ReadIndexAccess() {
  if (bool readable = false; ini_->GetValue("ForceIndexesReadable", readable)) {
    forced_index_access_ = readable ? KW_MIBACCESS_RONLY : KW_MIBACCESS_INDEX;
  }
  if (forced_index_access_ == KW_MIBACCESS_RONLY) {
    KWLog(KW_LOG_DEBUG, "KW_MIBACCESS_INDEX forced to KW_MIBACCESS_RONLY");
  } else {
    KWLog(KW_LOG_DEBUG, "KW_MIBACCESS_INDEX defaulting to KW_MIBACCESS_NOACCESS");
  }
}

bool CMasterAgent::ReadBoots() { return identity_->CountBoot(); }

bool CMasterAgent::Init(VELMORA_MODE_T /*mode*/) {
  KWLog(KW_LOG_DEBUG, "[MASTER] Initializing");
  InitCommandRegistry();
  console_ = std::make_unique<CConsole>(ini_->ValueOr("ConsoleCmdSize", 0u));
  console_->Start();
  identity_->BuildEngineId();
  if (!BuildEngine()) return false;
  protocol_desc_->Init(nullptr);
  StartTimerThread();
  modules_->Reset();
  console_->ExecuteScript("oid/master.oid");
  initialised_ = true;
  KWLog(KW_LOG_DEBUG, "[MASTER] Initializing - done");
  return true;
}

bool CMasterAgent::BuildEngine() {
  MibLock lock;
  engine_ = std::make_unique<CSnmpSys>();
  if (engine_->Init(*ini_, udp_port_, no_udp_)) return true;
  FreeEngine();
  return false;
}

void CMasterAgent::FreeEngine() {
  MibLock lock;
  engine_.reset();
}

void CMasterAgent::Main(void (*callback)()) {
  if (initialised_) loop_->Run(callback);
}

bool CMasterAgent::Terminate() {
  loop_->Request(CycleEnd::kTerminate);
  return true;
}

void CMasterAgent::ColdBoot() { loop_->Request(CycleEnd::kColdBoot); }
void CMasterAgent::WarmBoot() { loop_->Request(CycleEnd::kWarmBoot); }
bool CMasterAgent::IsBooted() const { return loop_->IsBooted(); }
bool CMasterAgent::IsShuttingDown() const { return loop_->IsShuttingDown(); }
void CMasterAgent::Suspend() { NetifSuspend(); }
void CMasterAgent::Resume() { NetifResume(); }

void CMasterAgent::Locate(char* buffer, int size) {
  const EngineLease engine;
  if (engine && !engine->Mib()->Locate(buffer, size)) LocateTimer(buffer, size);
}

const char* CMasterAgent::GetRootDir() const { return root_dir_.c_str(); }
const char* CMasterAgent::GetConfigDir() const { return config_dir_.c_str(); }
const char* CMasterAgent::GetVendorString() const { return vendor_.c_str(); }
const char* CMasterAgent::GetVendorId() const { return vendor_id_.c_str(); }
bool CMasterAgent::IsRootUser() const { return root_user_; }
bool CMasterAgent::IsSnmpDisabled() const { return no_udp_; }
vok::IpAddr CMasterAgent::GetAddress() const { return info_->Address(); }
const std::string& CMasterAgent::GetAgentId() const { return identity_->AgentId(); }
const std::string& CMasterAgent::GetEngineId() const { return identity_->EngineId(); }
uint32_t CMasterAgent::GetEngineBoots() const { return identity_->Boots(); }
uint32_t CMasterAgent::GetEngineTime() const { return identity_->Time(); }
uint32_t CMasterAgent::GetUpTime() const { return snmp::UpTime(); }
CIniFile& CMasterAgent::GetIniFile() const { return *ini_; }
CConsole& CMasterAgent::GetConsole() const { return *console_; }
CSnmpSys* CMasterAgent::GetSnmpSys() const { return engine_.get(); }
CProtocolDesc& CMasterAgent::GetProtocolDesc() const { return *protocol_desc_; }
CSubAgentList& CMasterAgent::GetSubAgents() const { return *modules_; }
int CMasterAgent::GetForcedIndexAccess() const { return forced_index_access_; }
const std::string& CMasterAgent::GetConfigScript() const { return config_script_; }
const std::string& CMasterAgent::GetStateScript() const { return state_script_; }

bool CMasterAgent::AllowVersion(unsigned version) const {
  if (version >= std::size(kDisablingKeys)) return false;
  const char* key = kDisablingKeys[version];
  return key == nullptr || !ini_->ValueOr(key, false);
}

KW_MASTERINFO_T* CMasterAgent::AgentInfo(bool force) {
  if (initialised_ && (force || info_->IsStale())) {
    const std::unique_lock lock =
        force ? std::unique_lock(*active_) : std::unique_lock(*active_, std::try_to_lock);
    if (lock) info_->Refresh();
  }
  return &info_->Get();
}

CIniFile& CMasterAgent::RecordIniRelation(const char* key) {
  usage_->Record(key, GetActiveSubAgentName());
  return *ini_;
}

bool CMasterAgent::GetIniVar(const char* key, bool& value) {
  return RecordIniRelation(key).GetValue(key, value);
}

bool CMasterAgent::GetIniVar(const char* key, unsigned& value) {
  return RecordIniRelation(key).GetValue(key, value);
}

bool CMasterAgent::GetIniVar(const char* key, int& value) {
  return RecordIniRelation(key).GetValue(key, value);
}

bool CMasterAgent::GetIniVar(const char* key, int& value, const CEnum& words) {
  return RecordIniRelation(key).GetValue(key, value, words);
}

bool CMasterAgent::GetIniVar(const char* key, std::string& value) {
  return RecordIniRelation(key).GetValue(key, value);
}

const char* CMasterAgent::GetIniVar(const char* key) {
  return RecordIniRelation(key).GetValue(key);
}

bool CMasterAgent::GetRestore() const { return restore_; }

bool CMasterAgent::SetRestore(bool restore) {
  restore_ = restore;
  return ini_->SetValue("RestoreState", restore ? "true" : "false") &&
         ini_->SaveValue("RestoreState");
}

void CMasterAgent::LockMib() { active_->lock(); }
void CMasterAgent::UnlockMib() { active_->unlock(); }

void CMasterAgent::PushSubAgent(CSubAgent* module) {
  active_->Push(module);
  module->Reference();
}

void CMasterAgent::PopSubAgent() { active_->Pop()->Release(); }

CSubAgent* CMasterAgent::GetActiveSubAgent() const { return active_->Top(); }

const char* CMasterAgent::GetActiveSubAgentName() const {
  const CSubAgent* module = active_->Top();
  return module != nullptr ? module->GetPath() : "Master agent";
}

const char* CMasterAgent::GetSubAgentPath(const CSubAgent& module) { return module.GetPath(); }

CSubAgent* CMasterAgent::GetSubAgentAt(const void* address) const {
  return modules_->GetAt(address).get();
}

}  // namespace velmora
