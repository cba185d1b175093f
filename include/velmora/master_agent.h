/// The agent object, as a host program and the agent's own parts see it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <velmora/address.h>
#include <velmora/export.h>
#include <velmora/master.h>

class CProtocolDesc;

/// The host's own word for how it runs the agent; nothing in the agent depends on it.
enum VELMORA_MODE_T { VELMORA_MODE_FOREGROUND, VELMORA_MODE_DAEMON };

namespace velmora {

class CConsole;
class CEnum;
class CIniFile;
class CSnmpSys;
class CSubAgent;

/// The one agent of a process, made by KWMasterCreate. A host sets the root directory, the
/// configuration directory and whatever else it needs, then calls ReadCfg, Init and Main.
class KW_API CMasterAgent {
 public:
  CMasterAgent();
  ~CMasterAgent();
  CMasterAgent(const CMasterAgent&) = delete;
  CMasterAgent& operator=(const CMasterAgent&) = delete;

  // For the host.

  void SetRootDir(const char* path);
  /// A relative path lies under the root directory. False when the directory does not exist.
  bool SetConfigDir(const char* path);
  void SetRootUser(bool root);
  void SetAddress(const char* address, bool is_explicit);
  /// Takes precedence over `UdpPort` when called before ReadCfg.
  void SetServicePort(uint16_t port);
  void SetVendor(const char* vendor, const char* vendor_id);
  bool ReadCfg();
  bool Init(VELMORA_MODE_T mode);
  /// Runs boot cycles on the calling thread until the agent terminates. `callback`, which may be
  /// null, is called once before the first.
  void Main(void (*callback)());

  /// These three only tell the boot loop, and return at once on any thread.
  bool Terminate();
  void ColdBoot();
  void WarmBoot();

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

  /// Refreshes the host name and address when they are stale and the MIB lock is free; with
  /// `force` always, waiting for the lock.
  KW_MASTERINFO_T* AgentInfo(bool force);

  // The agent's parts.

  /// Exists from Init on.
  CConsole& GetConsole() const;
  /// Null between boot cycles; valid while the MIB lock is held.
  CSnmpSys* GetSnmpSys() const;
  CProtocolDesc& GetProtocolDesc() const;
  /// The access that objects registered as KW_MIBACCESS_INDEX really get.
  int GetForcedIndexAccess() const;

  // The MIB lock and the stack of active modules, which it guards. See MibLock and ActiveModule.

  void LockMib();
  void UnlockMib();
  void PushSubAgent(CSubAgent* module);
  /// May close the module's library.
  void PopSubAgent();
  CSubAgent* GetActiveSubAgent() const;
  const char* GetActiveSubAgentName() const;
  static const char* GetSubAgentPath(const CSubAgent& module);

  // Files in the configuration directory.

  /// An absolute name stays as it is.
  std::string MakeConfigPath(std::string_view name) const;
  /// A file opened with "w" gets mode 0600. Null on failure, with errno set.
  FILE* OpenConfigFile(const char* name, const char* mode) const;
  bool CloseConfigFile(FILE* file) const;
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
