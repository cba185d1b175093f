#include "master/subagent.h"

#include <algorithm>
#include <utility>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "console/console.h"
#include "foundation/timer_thread.h"
#include "mib/registry.h"
#include "netif/lifecycle.h"

namespace velmora {
namespace {

/// False when the entry ended in an exception.
template <typename Call>
bool CallEntry(const char* path, const char* entry, Call call) {
  try {
    call();
    return true;
  } catch (...) {
    KWLog(KW_LOG_WARNING, "%s of %s ended in an exception", entry, path);
    return false;
  }
}

}  // namespace

ModuleEntries::ModuleEntries(const kwrt::IDynamicLibrary& library)
    : info(library.FindSymbol<decltype(KWSubAgentInfo)>("KWSubAgentInfo")),
      init(library.FindSymbol<decltype(KWSubAgentInit)>("KWSubAgentInit")),
      stop(library.FindSymbol<decltype(KWSubAgentStop)>("KWSubAgentStop")),
      close(library.FindSymbol<decltype(KWSubAgentClose)>("KWSubAgentClose")),
      save(library.FindSymbol<decltype(KWSubAgentSave)>("KWSubAgentSave")) {}

KW_SUBAGENTINFO_T* ModuleEntries::Describe(const char* path) const {
  KW_SUBAGENTINFO_T* record = nullptr;
  CallEntry(path, "KWSubAgentInfo", [&] { record = info(); });
  return record;
}

CSubAgent::CSubAgent(int id, std::string path, bool lazy)
    : id_(id), path_(std::move(path)), lazy_(lazy) {}

bool CSubAgent::Open(int requester) {
  if (state_ == State::kClosing) return false;
  if (open_count_ == 0 && state_ != State::kStarting) {
    // A module that was unloaded from inside a callback may still be waiting for its close entry.
    if (library_) Finish();
    if (!library_ && !OpenLibrary()) return false;
  }
  ++open_count_;
  if (requester != kOperator) requesters_.push_back(requester);
  return true;
}

bool CSubAgent::OpenLibrary() {
  auto library = std::make_unique<kwrt::IDynamicLibrary>(path_);
  if (!library->Load(lazy_)) {
    KWLog(KW_LOG_DEBUG, "Failed to load subagent \"%s\" - reason: %s", GetPath(),
          library->GetLastError().c_str());
    return false;
  }
  const ModuleEntries entries(*library);
  if (!entries.IsComplete()) return false;
  library_ = std::move(library);
  entries_ = entries;
  info_ = entries_.Describe(GetPath());
  return true;
}

bool CSubAgent::Init(int requester) {
  if (state_ != State::kIdle) return true;
  const ActiveModule running(this);
  state_ = State::kStarting;
  bool started = false;
  CallEntry(GetPath(), "KWSubAgentInit", [&] { started = entries_.init(id_) != 0; });
  state_ = started ? State::kStarted : State::kIdle;
  if (started) {
    master->GetConsole().ExecuteScript("oid/" + path_ + ".oid");
  } else {
    // The requester is told and carries on. Any other was told that this module had loaded.
    ForgetRequester(requester);
    Close(kOperator);
  }
  return started;
}

void CSubAgent::Stop() {
  {
    MibLock lock;
    if (open_count_ == 0 || state_ != State::kStarted || entries_.stop == nullptr || stopping_) {
      return;
    }
    stopping_ = true;
    Reference();
  }
  KWLog(KW_LOG_DEBUG, "Stopping subagent %s", GetPath());
  CallEntry(GetPath(), "KWSubAgentStop", entries_.stop);
  MibLock lock;
  stopping_ = false;
  Release();
}

bool CSubAgent::Close(int requester) {
  if (!IsOpenFor(requester)) return false;
  Reference();
  if (requester == kOperator) {
    open_count_ = 0;
    for (const int id : std::exchange(requesters_, {})) KWSubAgentUnload(id, kOperator);
  } else {
    --open_count_;
    ForgetRequester(requester);
  }
  Release();
  return true;
}

void CSubAgent::CloseLibrary() {
  if (!library_ || state_ == State::kClosing) return;
  if (state_ == State::kStarted) {
    KWLog(KW_LOG_DEBUG, "Unloading subagent %s", GetPath());
  } else {
    KWLog(KW_LOG_DEBUG, "destroying subagent (%s)", GetPath());
  }
  Finish();
  info_ = nullptr;
  entries_ = {};
  library_.reset();
}

void CSubAgent::Finish() {
  if (std::exchange(state_, State::kClosing) == State::kStarted) {
    const ActiveModule running(this);
    CallEntry(GetPath(), "KWSubAgentClose", entries_.close);
  }
  RemoveRegistrations();
  state_ = State::kIdle;
}

void CSubAgent::RemoveRegistrations() {
  if (mib != nullptr) mib->DeregisterModulesOf(*this);
  master->GetConsole().RemoveCommandsOf(this);
  NetifRemoveOwnedBy(this);
  RemoveTimersOf(*this);
}

bool CSubAgent::WriteState(FILE* script) {
  if (state_ != State::kStarted || entries_.save == nullptr) return true;
  const ActiveModule running(this);
  return CallEntry(GetPath(), "KWSubAgentSave", [&] { entries_.save(0, script); });
}

bool CSubAgent::IsOpenFor(int requester) const {
  return open_count_ > 0 && (requester == kOperator ||
                             std::count(requesters_.begin(), requesters_.end(), requester) > 0);
}

void CSubAgent::ForgetRequester(int requester) {
  const auto entry = std::find(requesters_.begin(), requesters_.end(), requester);
  if (entry != requesters_.end()) requesters_.erase(entry);
}

}  // namespace velmora
