// The exported functions that reach the agent object, its settings and its files.
#include <memory>
#include <string>

#include <velmora/master.h>
#include <velmora/master_agent.h>
#include <velmora/snmp/message.h>

#include "foundation/ini_file.h"
#include "mib/registry.h"
#include "netif/lifecycle.h"
#include "platform/runtime/text.h"

using velmora::master;

namespace {

int Lend(const std::string& octets, const unsigned char** data) {
  if (data != nullptr) *data = reinterpret_cast<const unsigned char*>(octets.data());
  return static_cast<int>(octets.size());
}

}  // namespace

// The object is the host's from one call to the other, and must still be `master` while it is
// destroyed.
velmora::CMasterAgent* KWMasterCreate() {
  return std::make_unique<velmora::CMasterAgent>().release();
}

void KWMasterDestroy() {
  std::unique_ptr<velmora::CMasterAgent>(master).reset();
  master = nullptr;
}

void KWMasterColdBoot() { master->ColdBoot(); }
void KWMasterWarmBoot() { master->WarmBoot(); }
void KWMasterTerminate() { master->Terminate(); }
int KWMasterBooted() { return master->IsBooted(); }
int KWMasterShuttingDown() { return master->IsShuttingDown(); }
int KWMasterGetRestore() { return master->GetRestore(); }
void KWMasterSetRestore(int restore) { master->SetRestore(restore != 0); }
void MasterConfigSave() { master->SaveConfig(); }

KW_MASTERINFO_T* KWGetMasterInfo(int force) { return master->AgentInfo(force != 0); }

void KWSetMasterAddr(const char* address) {
  if (address == nullptr) return;
  master->SetAddress(address, true);
  master->GetIniFile().SetUnsavedValue("DefaultAddress", address);
}

unsigned KWGetSysUpTime() { return master->GetUpTime(); }
int KWGetAgentId(const unsigned char** id) { return Lend(master->GetAgentId(), id); }
int KWGetEngineId(const unsigned char** id) { return Lend(master->GetEngineId(), id); }
int KWGetEngineBoots() { return static_cast<int>(master->GetEngineBoots()); }
unsigned KWGetMaxMessageSize() { return snmp::Message::MaxMessageSize(); }
PCAP_FILTER_ENUM_T KWGetPromiscMode() { return NetifGetPromisc(); }
PCAP_FILTER_ENUM_T KWSetPromiscMode(PCAP_FILTER_ENUM_T mode) { return NetifSetPromisc(mode); }

int KWGetIniFlag(const char* key, int* value) {
  bool flag = false;
  if (key == nullptr || !master->GetIniVar(key, flag)) return 0;
  *value = flag;
  return 1;
}

int KWGetIniInteger(const char* key, int* value) {
  return key != nullptr && master->GetIniVar(key, *value);
}

int KWGetIniUnsigned(const char* key, unsigned* value) {
  return key != nullptr && master->GetIniVar(key, *value);
}

int KWGetIniString(const char* key, const char** value) {
  const char* text = key != nullptr ? master->GetIniVar(key) : nullptr;
  if (text == nullptr) return 0;
  *value = text;
  return 1;
}

int KWGetNextIniVar(char* name, int name_size, char* value, int value_size) {
  if (name_size <= 0) return 0;
  std::string key = name;
  std::string text;
  // A key handed out cut would sort before itself, and come back for ever.
  do {
    if (!master->GetIniFile().GetNextValue(key, text)) return 0;
  } while (key.size() >= static_cast<size_t>(name_size) || key.find('\0') != key.npos);
  kwrt::CopyText(key, name, name_size);
  if (value_size > 0) kwrt::CopyText(text, value, value_size);
  return 1;
}

int KWSetIniVar(const char* key, const char* value) {
  velmora::CIniFile& settings = master->GetIniFile();
  return key != nullptr && value != nullptr && settings.SetValue(key, value) &&
         settings.SaveValue(key);
}

const char* KWGetConfigDir() { return master->GetConfigDir(); }
const char* KWGetRootDir() { return master->GetRootDir(); }
FILE* KWOpenConfigFile(const char* name, const char* mode) {
  return master->OpenConfigFile(name, mode);
}
void KWCloseConfigFile(FILE* file) { master->CloseConfigFile(file); }

int KWAddInferiorCommunity(const char* community, int access, const char* module) {
  const velmora::MibLock lock;
  return community != nullptr && module != nullptr && velmora::mib != nullptr &&
         velmora::mib->AddInferiorCommunity({community, access}, module);
}
