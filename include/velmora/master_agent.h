/// The agent object, as a host program and the agent's own parts see it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <velmora/address.h>
#include <velmora/export.h>
#include <velmora/master.h>

class CProtocolDesc;

/// The host's own word for how it runs the agent; nothing in the agent depends on it.
enum VELMORA_MODE_T { VELMORA_MODE_FOREGROUND, VELMORA_MODE_DAEMON };

namespace velmora {

class ActiveStack;
class BootLoop;
class CConsole;
class CEnum;
class CIniFile;
class CSnmpSys;
class CSubAgent;
class CSubAgentList;
class EngineIdentity;
class InfoRecord;
class SettingsUsage;

/// The one agent of a process, made by KWMasterCreate. A host sets the root directory, the
/// configuration directory and whatever else it needs, then calls ReadCfg, Init and Main.
class KW_API CMasterAgent {
 public:
  CMasterAgent();
  ~CMasterAgent();
  CMasterAgent(const CMasterAgent&) = delete;
  CMasterAgent& operator=(const CMasterAgent&) = delete;

  // For the host.

  /// The path may be of any length; KW_MASTERINFO_T holds its first 255 characters.
  void SetRootDir(const char* path);
  /// A relative path lies under the root directory. False when the directory does not exist.
  bool SetConfigDir(const char* path);
  void SetRootUser(bool root);
  void SetAddress(const char* address, bool is_explicit);
  /// Takes precedence over `UdpPort` when called before ReadCfg.
  void SetServicePort(uint16_t port);
  void SetVendor(const char* vendor, const char* vendor_id);
  /// Reads init.cfg and counts a boot. False when the file cannot be read or the port is invalid.
  bool ReadCfg();
  /// Counts a boot. False when the counter could not be saved.
  bool ReadBoots();
  /// False when the SNMP engine cannot be set up; the agent can then only be destroyed.
  bool Init(VELMORA_MODE_T mode);
  /// Runs boot cycles on the calling thread until the agent terminates. `callback`, which may be
  /// null, is called once before the first.
  void Main(void (*callback)());

  /// These three only tell the boot loop, and return at once on any thread.
  bool Terminate();
  void ColdBoot();
  void WarmBoot();

  /// Pause and continue the monitoring of interfaces.
  void Suspend();
  void Resume();

  /// Describes the MIB or timer callback that is running now. Does not wait for the MIB lock.
  void Locate(char* buffer, int size);

  // What the agent knows. Safe on any thread, and none of it waits for the MIB lock.

  const char* GetRootDir() const;
  const char* GetConfigDir() const;
  const char* GetVendorString() const;
  const char* GetVendorId() const;
  bool IsRootUser() const;
  /// True when `UdpPort` is -1.
  bool IsSnmpDisabled() const;
  vok::IpAddr GetAddress() const;
  const std::string& GetAgentId() const;
  const std::string& GetEngineId() const;
  uint32_t GetEngineBoots() const;
  /// Seconds since the boots counter last changed (RFC 3414, 2.2.1).
  uint32_t GetEngineTime() const;
  /// sysUpTime: hundredths of a second since this boot cycle began.
  uint32_t GetUpTime() const;
  /// `version` is the number on the wire.
  bool AllowVersion(unsigned version) const;
  /// The content of init.cfg.
  CIniFile& GetIniFile() const;
  bool IsBooted() const;
  bool IsShuttingDown() const;

  /// Values of init.cfg. With `LogVars` on, the first module to read each key is recorded.
  bool GetIniVar(const char* key, bool& value);
  bool GetIniVar(const char* key, unsigned& value);
  bool GetIniVar(const char* key, int& value);
  bool GetIniVar(const char* key, int& value, const CEnum& words);
  bool GetIniVar(const char* key, std::string& value);
  const char* GetIniVar(const char* key);

  bool GetRestore() const;
  /// False when init.cfg could not be written.
  bool SetRestore(bool restore);

  /// Refreshes the host name and address when they are stale and the MIB lock is free; with
  /// `force` always, waiting for the lock.
  KW_MASTERINFO_T* AgentInfo(bool force);

  // The agent's parts.

  /// Exists from Init on.
  CConsole& GetConsole() const;
  /// Null between boot cycles; valid while the MIB lock is held.
  CSnmpSys* GetSnmpSys() const;
  CProtocolDesc& GetProtocolDesc() const;
  CSubAgentList& GetSubAgents() const;
  /// The access that objects registered as KW_MIBACCESS_INDEX really get.
  int GetForcedIndexAccess() const;

  // The MIB lock and the stack of active modules, which it guards. See MibLock and ActiveModule.

  void LockMib();
  void UnlockMib();
  void PushSubAgent(CSubAgent* module);
  /// May close the module's library.
  void PopSubAgent();
  /// Null also on a thread that does not hold the MIB lock.
  CSubAgent* GetActiveSubAgent() const;
  const char* GetActiveSubAgentName() const;
  static const char* GetSubAgentPath(const CSubAgent& module);
  /// The module whose library holds `address`, or null. Needs the MIB lock, and is not cheap.
  CSubAgent* GetSubAgentAt(const void* address) const;

  // Files in the configuration directory.

  /// An absolute name stays as it is.
  std::string MakeConfigPath(std::string_view name) const;
  /// A file opened with "w" gets mode 0600. Null on failure, with errno set.
  FILE* OpenConfigFile(const char* name, const char* mode) const;
  bool CloseConfigFile(FILE* file) const;
  /// True for a file that its owner may not write, or that begins with "#@readonly".
  bool ConfigIsReadOnly(const char* name) const;
  /// Removes the file and its backup.
  void DeleteConfigFile(const char* name) const;
  /// Where a save of several of the agent's files records what it replaces (kwrt::ReplaceFiles).
  std::string SaveRecordPath() const;

  // Scripts.

  /// `AgentCfg` and `AgentState`. They change only under the MIB lock.
  const std::string& GetConfigScript() const;
  const std::string& GetStateScript() const;
  /// False when the script cannot be opened.
  bool ConfigExecute(const char* name) const;
  /// Writes both scripts from one state of the agent. A null name is left out.
  void SaveConfig() const;
  void SaveConfig(const char* config_name, const char* state_name) const;
  /// False, with the old script and its backup untouched, when it is read-only or the write fails.
  bool WriteConfig(const char* name) const;
  bool WriteState(const char* name) const;

 private:
  friend class BootLoop;

  bool ReadUdpPort();
  void ReadIndexAccess();
  /// Notes who reads the key, and returns the settings to read it from.
  CIniFile& RecordIniRelation(const char* key);
  bool BuildEngine();
  void FreeEngine();
  /// Keeps any other agent off the configuration directory while this one lives.
  bool LockConfigDir();

  std::string root_dir_;
  std::string config_dir_;
  std::string config_script_;
  std::string state_script_;
  std::string vendor_;
  std::string vendor_id_;
  int config_lock_ = -1;  // the configuration directory, locked
  uint16_t host_port_ = 0;
  uint16_t udp_port_ = 0;
  bool root_user_ = true;
  bool settings_read_ = false;
  std::atomic<bool> no_udp_ = false;
  std::atomic<bool> restore_ = false;
  std::atomic<bool> initialised_ = false;
  std::atomic<int> forced_index_access_;

  std::unique_ptr<CIniFile> ini_;
  std::unique_ptr<SettingsUsage> usage_;
  std::unique_ptr<InfoRecord> info_;
  std::unique_ptr<EngineIdentity> identity_;
  std::unique_ptr<ActiveStack> active_;
  std::unique_ptr<BootLoop> loop_;
  std::unique_ptr<CProtocolDesc> protocol_desc_;
  std::unique_ptr<CConsole> console_;
  std::unique_ptr<CSnmpSys> engine_;
  std::unique_ptr<CSubAgentList> modules_;
};

/// Set from KWMasterCreate to KWMasterDestroy.
extern KW_API CMasterAgent* master;

/// Holds the MIB lock for a scope.
class MibLock {
 public:
  MibLock() { master->LockMib(); }
  ~MibLock() { master->UnlockMib(); }
  MibLock(const MibLock&) = delete;
  MibLock& operator=(const MibLock&) = delete;
};

/// Runs a scope on behalf of a module, which keeps its library loaded and makes it the owner of
/// whatever is registered meanwhile. Does nothing for null. Needs the MIB lock.
class ActiveModule {
 public:
  explicit ActiveModule(CSubAgent* module) : pushed_(module != nullptr) {
    if (pushed_) master->PushSubAgent(module);
  }
  ~ActiveModule() {
    if (pushed_) master->PopSubAgent();
  }
  ActiveModule(const ActiveModule&) = delete;
  ActiveModule& operator=(const ActiveModule&) = delete;

 private:
  bool pushed_;
};

}  // namespace velmora

KW_API velmora::CMasterAgent* KWMasterCreate();
KW_API void KWMasterDestroy();
