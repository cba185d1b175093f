/// Controlling the agent, managing modules, and the settings in init.cfg.
///
/// Everything here but KWSubAgentTest and KWGetOSDescription needs the agent object to exist.
/// Texts, octets and records that are returned stay the agent's.
#pragma once

#include <stdio.h>

#include <velmora/export.h>
#include <velmora/netif.h>

KW_BEGIN_C

// Restarts and shutdown

/// These three only tell the boot loop, and return at once on any thread.
KW_API void KWMasterColdBoot(void);
KW_API void KWMasterWarmBoot(void);
KW_API void KWMasterTerminate(void);
/// 1 from this cycle's start notification until the next cycle begins.
KW_API int KWMasterBooted(void);
KW_API int KWMasterShuttingDown(void);

/// Whether the state script is written at shutdown and replayed at a cold start.
KW_API int KWMasterGetRestore(void);
/// Writes `RestoreState` to init.cfg as well.
KW_API void KWMasterSetRestore(int restore);

// What the agent knows

/// In KW_MASTERINFO_T::flags: the address was given, and does not follow the host's name.
#define KW_MASTERINFO_EXPLICIT_ADDRESS 1u

typedef struct KW_MASTERINFO_T {
  const char* description;  ///< The product's name and version.
  const char* version;
  const char* build;
  const char* masterBuild;  ///< The build of the agent library.
  const char* buildDate;
  const char* hostName;        ///< Null until an address is set.
  unsigned char ipAddress[4];  ///< 0.0.0.0 when the name did not resolve.
  char rootDir[256];
  int rootDirLen;
  char reserved[256];
  int reservedLen;
  unsigned flags;
} KW_MASTERINFO_T;

/// Looks up the host's name and address again when they are 11 seconds old, or with `force`. Hold
/// the MIB lock to read the two as a pair.
KW_API KW_MASTERINFO_T* KWGetMasterInfo(int force);
/// A host name or a dotted address. It lasts until init.cfg is read again, and no save of init.cfg
/// writes it.
KW_API void KWSetMasterAddr(const char* address);
/// Hundredths of a second since this boot cycle began.
KW_API unsigned KWGetSysUpTime(void);
/// Each points `*id` at the octets and returns their number.
KW_API int KWGetAgentId(const unsigned char** id);
KW_API int KWGetEngineId(const unsigned char** id);
KW_API int KWGetEngineBoots(void);
KW_API unsigned KWGetMaxMessageSize(void);
/// One line: the system's name, release, version and machine.
KW_API const char* KWGetOSDescription(void);

/// Which frames the monitored interfaces receive.
KW_API PCAP_FILTER_ENUM_T KWGetPromiscMode(void);
/// Returns the previous mode.
KW_API PCAP_FILTER_ENUM_T KWSetPromiscMode(PCAP_FILTER_ENUM_T mode);

// Modules. Ids count from 1 in each boot cycle. A `requester` is the id of the module that asks, or
// 0 for the operator.

/// In KW_SUBAGENTINFO_T::flags: bind the library's functions when they are first called.
#define KW_SUBAGENT_LAZY 1u

/// Any of the texts may be null.
typedef struct KW_SUBAGENTINFO_T {
  const char* description;
  const char* vendor;
  const char* buildNumber;
  const char* buildDate;
  int reserved1;
  unsigned flags;
  int reserved2;
} KW_SUBAGENTINFO_T;

/// Loads and starts a module, or counts one more load of it. A `path` without a slash, `x`, is
/// libx.so beside the agent library or on the loader's path. Returns the module's id, or -1.
KW_API int KWSubAgentLoad(const char* path, int requester);

/// Calls the module's stop entry: for a module, when its load is the only one; for the operator
/// always, after stopping the modules that requested it. Write KWSubAgentStop(id, requester).
KW_API int KWSubAgentStopById(int id, int requester);

/// A module's stop entry is named KWSubAgentStop too, and C has no overloading. So a call with two
/// arguments goes to the agent, and the name with none is left to the module. The library also
/// exports the agent's function as KWSubAgentStop, for callers that look it up.
#define KWSubAgentStop(...) \
  KW_THIRD_ARGUMENT(__VA_ARGS__, KWSubAgentStopById, KWSubAgentStop, )(__VA_ARGS__)
#define KW_THIRD_ARGUMENT(first, second, third, ...) third

/// A module gives back one of its loads. The operator takes back all of them, and unloads the
/// modules that requested this one. The library closes once no callback of it is running.
KW_API int KWSubAgentUnload(int id, int requester);
KW_API int KWSubAgentUnloadPath(const char* path, int requester);

/// The name that the module was loaded by, valid until the boot cycle ends; or null.
KW_API const char* KWSubAgentGetPath(int id);
/// The module's own record; null while its library is closed.
KW_API KW_SUBAGENTINFO_T* KWSubAgentGetInfo(int id);
/// Walks the modules in the order in which they first started; 0 begins and ends the walk. The
/// second form leaves out those that were unloaded since.
KW_API int KWSubAgentGetNext(int id);
KW_API int KWSubAgentGetNextActive(int id);

/// Returns 1 when the library is a module, without starting it. `info`, which may be null, gets a
/// copy of its record, whose texts stay valid for the life of the process.
KW_API int KWSubAgentTest(const char* path, KW_SUBAGENTINFO_T* info);

// Settings and files

/// Each returns 0, and stores nothing, when the key is absent or its value is of another kind.
KW_API int KWGetIniFlag(const char* key, int* value);
KW_API int KWGetIniInteger(const char* key, int* value);
KW_API int KWGetIniUnsigned(const char* key, unsigned* value);
/// The text is valid until the value changes or init.cfg is read again.
KW_API int KWGetIniString(const char* key, const char** value);
/// Replaces the key in `name`, at first the empty text, by the next one, and stores its value cut
/// to its buffer. A key that does not fit in `name` whole is passed over. Returns 0 after the last
/// key.
KW_API int KWGetNextIniVar(char* name, int name_size, char* value, int value_size);
/// Sets the value and writes init.cfg. Returns 0 when the value is refused, and when the file could
/// not be written; the value is then in force but not saved.
KW_API int KWSetIniVar(const char* key, const char* value);

KW_API const char* KWGetConfigDir(void);
KW_API const char* KWGetRootDir(void);
/// fopen, relative to the configuration directory. A file opened with "w" gets mode 0600.
KW_API FILE* KWOpenConfigFile(const char* name, const char* mode);
KW_API void KWCloseConfigFile(FILE* file);

/// Grants the community `access`, a KW_MIBACCESS_ value, in the named MIB module or in "all" of
/// them, wherever it has less.
KW_API int KWAddInferiorCommunity(const char* community, int access, const char* module);

KW_END_C

#ifdef __cplusplus

/// How often the module is loaded; 0 when no module has the id.
KW_API int MasterGetSubAgentRefCount(int id);
/// Has no effect, since a module is known by the path that it was loaded by. Returns true.
KW_API bool MasterSetSubAgentPath(int id, const char* path);
/// Writes the configuration script and the state script.
KW_API void MasterConfigSave();

#endif
