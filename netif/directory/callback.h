// Calling back into the modules that use the directory or receive frames.
#pragma once

#include <velmora/log.h>
#include <velmora/master_agent.h>

namespace velmora {

/// The module that a callback registered now belongs to; null for the host.
template <typename Callback>
CSubAgent* OwnerOf(Callback* callback) {
  if (master == nullptr) return nullptr;
  MibLock lock;
  if (CSubAgent* const active = master->GetActiveSubAgent()) return active;
  return master->GetSubAgentAt(reinterpret_cast<const void*>(callback));
}

/// Needs the MIB lock unless `owner` is null.
template <typename Callback, typename... Arguments>
void CallBack(CSubAgent* owner, Callback* callback, Arguments... arguments) {
  ActiveModule running(owner);
  try {
    callback(arguments...);
  } catch (...) {
    KWLog(KW_LOG_WARNING, "Exception in a packet or protocol directory callback");
  }
}

}  // namespace velmora
