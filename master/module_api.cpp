// The exported functions that manage modules.
#include <mutex>
#include <set>
#include <string>

#include <velmora/log.h>
#include <velmora/master.h>
#include <velmora/master_agent.h>

#include "master/subagent_list.h"
#include "platform/runtime/immortal.h"

using velmora::master;
using velmora::MibLock;

namespace {

velmora::CSubAgentList& Modules() { return master->GetSubAgents(); }

int IdOf(const velmora::CSubAgentList::Module& module) { return module ? module->GetId() : 0; }

/// A copy that lasts as long as the process; equal texts share one.
const char* Keep(const char* text) {
  struct Kept {
    std::mutex mutex;
    std::set<std::string> texts;
  };
  if (text == nullptr) return nullptr;
  auto& [mutex, texts] = kwrt::Immortal<Kept>();
  const std::lock_guard lock(mutex);
  return texts.emplace(text).first->c_str();
}

}  // namespace

int KWSubAgentLoad(const char* path, int requester) {
  return path != nullptr ? Modules().Load(path, requester) : -1;
}

int KWSubAgentStopById(int id, int requester) {
  return Modules().Stop(Modules().Get(id), requester);
}

// The header leaves the name to the modules' stop entries, so only the symbol can carry it.
extern "C" KW_API int StopUnderItsOwnName(int id, int requester) asm("KWSubAgentStop");
int StopUnderItsOwnName(int id, int requester) { return KWSubAgentStopById(id, requester); }

int KWSubAgentUnload(int id, int requester) {
  return Modules().Unload(Modules().Get(id), requester);
}

int KWSubAgentUnloadPath(const char* path, int requester) {
  return path != nullptr && Modules().Unload(Modules().Get(path), requester);
}

const char* KWSubAgentGetPath(int id) {
  const auto module = Modules().Get(id);
  return module ? module->GetPath() : nullptr;
}

KW_SUBAGENTINFO_T* KWSubAgentGetInfo(int id) {
  MibLock lock;
  const auto module = Modules().Get(id);
  return module ? module->GetInfo() : nullptr;
}

int KWSubAgentGetNext(int id) { return IdOf(Modules().GetNext(id, false)); }
int KWSubAgentGetNextActive(int id) { return IdOf(Modules().GetNext(id, true)); }

int KWSubAgentTest(const char* path, KW_SUBAGENTINFO_T* info) {
  if (path == nullptr) return 0;
  kwrt::IDynamicLibrary library(path);
  if (!library.Load(true)) {
    KWLog(KW_LOG_INFO, "Error: Failed to open library %s (%s)", library.GetPath().c_str(),
          library.GetLastError().c_str());
    return 0;
  }
  const velmora::ModuleEntries entries(library);
  if (!entries.IsComplete()) {
    KWLog(KW_LOG_INFO, "Error: %s is not a subagent", library.GetPath().c_str());
    return 0;
  }
  const KW_SUBAGENTINFO_T* record = entries.Describe(path);
  if (info != nullptr && record != nullptr) {
    *info = *record;
    // The module's own texts go with its library.
    for (const char** text :
         {&info->description, &info->vendor, &info->buildNumber, &info->buildDate}) {
      *text = Keep(*text);
    }
  }
  return 1;
}

int MasterGetSubAgentRefCount(int id) {
  MibLock lock;
  const auto module = Modules().Get(id);
  return module ? module->GetRefCount() : 0;
}

bool MasterSetSubAgentPath(int /*id*/, const char* /*path*/) { return true; }
