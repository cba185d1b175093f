#include "master/subagent_list.h"

#include <algorithm>
#include <iterator>

#include <velmora/log.h>
#include <velmora/master_agent.h>

namespace velmora {
namespace {

bool IsActive(const CSubAgentList::Module& module) { return module->GetRefCount() > 0; }

void LogBuild(const CSubAgent& module) {
  if (const KW_SUBAGENTINFO_T* info = module.GetInfo()) {
    KWLog(KW_LOG_INFO, "%s is build %s (%s)", module.GetPath(), TextOr(info->buildNumber, ""),
          TextOr(info->buildDate, ""));
  } else {
    KWLog(KW_LOG_INFO, "%s has no version information", module.GetPath());
  }
}

}  // namespace

template <typename Predicate>
CSubAgentList::Module CSubAgentList::Find(Predicate matches) const {
  MibLock lock;
  for (const auto* modules : {&listed_, &starting_}) {
    for (const Module& module : *modules) {
      if (matches(*module)) return module;
    }
  }
  return nullptr;
}

int CSubAgentList::Load(const std::string& path, int requester) {
  // Opening a library is slow, so a new one is tested before the lock is taken.
  KW_SUBAGENTINFO_T tested{};
  if (Get(path) || KWSubAgentTest(path.c_str(), &tested) != 0) {
    MibLock lock;
    if (const Module module = Open(path, requester, (tested.flags & KW_SUBAGENT_LAZY) != 0)) {
      if (module->GetRefCount() == 1) KWLog(KW_LOG_INFO, "Loaded %s successfully", path.c_str());
      return module->GetId();
    }
  }
  KWLog(KW_LOG_WARNING, "Cannot load %s", path.c_str());
  return -1;
}

CSubAgentList::Module CSubAgentList::Open(const std::string& path, int requester, bool lazy) {
  if (shut_down_) return nullptr;
  if (Module known = Get(path)) {
    return known->Open(requester) && known->Init(requester) ? known : nullptr;
  }

  Module module = std::make_shared<CSubAgent>(next_id_++, path, lazy);
  LogLoading(path, requester);
  if (!module->Open(requester)) return nullptr;
  LogBuild(*module);
  starting_.push_back(module);
  const bool started = module->Init(requester);
  std::erase(starting_, module);
  if (!started) return nullptr;
  listed_.push_back(module);
  return module;
}

void CSubAgentList::LogLoading(const std::string& path, int requester) const {
  if (requester != kOperator) {
    const CSubAgent* asking = master->GetActiveSubAgent();
    if (asking == nullptr) asking = Get(requester).get();
    if (asking != nullptr) {
      KWLog(KW_LOG_INFO, "Loading %s for %s", path.c_str(), asking->GetPath());
      return;
    }
  }
  KWLog(KW_LOG_INFO, "%s", "");
  KWLog(KW_LOG_INFO, "Loading %s", path.c_str());
}

// The stop entries run after the lock is given back: at the end of a cycle a module may wait there
// for a thread of its own that needs the lock.
bool CSubAgentList::Stop(const Module& module, int requester) {
  std::vector<Module> due;
  {
    MibLock lock;
    if (!module || !module->IsOpenFor(requester)) return false;
    if (requester == kOperator) {
      std::set<int> seen;
      AddWithRequesters(module, seen, due);
    } else if (module->GetRefCount() == 1) {
      due.push_back(module);
    }
  }
  for (const Module& each : due) each->Stop();
  return true;
}

void CSubAgentList::AddWithRequesters(const Module& module, std::set<int>& seen,
                                      std::vector<Module>& order) const {
  if (!module || !seen.insert(module->GetId()).second) return;
  for (const int id : module->Requesters()) AddWithRequesters(Get(id), seen, order);
  order.push_back(module);
}

bool CSubAgentList::Unload(const Module& module, int requester) {
  if (!Stop(module, requester)) return false;
  MibLock lock;
  return module->Close(requester);
}

void CSubAgentList::UnloadAll() {
  {
    MibLock lock;
    shut_down_ = true;
  }
  for (const Module& module : Active()) Unload(module, kOperator);
  MibLock lock;
  listed_.clear();
  next_id_ = 1;
}

void CSubAgentList::Reset() {
  MibLock lock;
  shut_down_ = false;
}

bool CSubAgentList::IsShutDown() const {
  MibLock lock;
  return shut_down_;
}

CSubAgentList::Module CSubAgentList::Get(int id) const {
  return Find([id](const CSubAgent& module) { return module.GetId() == id; });
}

CSubAgentList::Module CSubAgentList::Get(std::string_view path) const {
  return Find([path](const CSubAgent& module) { return module.GetPath() == path; });
}

CSubAgentList::Module CSubAgentList::GetAt(const void* address) const {
  return Find([address](const CSubAgent& module) { return module.Holds(address); });
}

CSubAgentList::Module CSubAgentList::GetNext(int id, bool active_only) const {
  MibLock lock;
  bool reached = id == 0;
  for (const Module& module : listed_) {
    if (reached && (!active_only || IsActive(module))) return module;
    if (module->GetId() == id) reached = true;
  }
  return nullptr;
}

std::vector<CSubAgentList::Module> CSubAgentList::Active() const {
  MibLock lock;
  std::vector<Module> active;
  std::copy_if(listed_.begin(), listed_.end(), std::back_inserter(active), IsActive);
  return active;
}

int CSubAgentList::Count() const {
  MibLock lock;
  return static_cast<int>(listed_.size());
}

}  // namespace velmora
