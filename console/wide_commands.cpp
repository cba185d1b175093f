#include "console/wide_commands.h"

#include <functional>
#include <map>
#include <string>
#include <utility>

#include <velmora/console.h>
#include <velmora/master_agent.h>

#include "console/exported.h"
#include "console/help.h"
#include "platform/runtime/immortal.h"
#include "platform/runtime/text.h"

using velmora::CConsole;
using velmora::MibLock;
using velmora::WithConsole;

namespace {

struct CRegWrapper {
  KW_CONSOLE_CALLBACK_T callback;
  void* data;
  const velmora::CSubAgent* module;
};

/// By narrow command text. Guarded by the MIB lock.
std::map<std::string, CRegWrapper>& WrapperMap() {
  return kwrt::Immortal<std::map<std::string, CRegWrapper>>();
}

bool WideCommandProc(const std::string& command, const velmora::Words& words) {
  const auto found = WrapperMap().find(command);
  if (found == WrapperMap().end() || found->second.callback == nullptr) return false;
  const CRegWrapper wrapper = found->second;  // the callback may deregister itself
  return wrapper.callback(kwrt::Widen(command).c_str(),
                          kwrt::Widen(velmora::JoinWords(words)).c_str(), wrapper.data) != 0;
}

}  // namespace

void velmora::ForgetWideCommandsOf(const CSubAgent* module) {
  std::erase_if(WrapperMap(), [&](const auto& entry) { return entry.second.module == module; });
}

void InitCommandRegistry() {
  KWLog(KW_LOG_DEBUG, "Constructing wrappermap\n");
  const MibLock lock;
  WrapperMap().clear();
}

void CleanupCommandRegistry() {
  KWLog(KW_LOG_DEBUG, "Destroying wrappermap\n");
  const MibLock lock;
  WrapperMap().clear();
}

int KWConsoleRegisterCommand(const wchar_t* command, const wchar_t* description,
                             const wchar_t* syntax, KW_CONSOLE_CALLBACK_T callback, void* data) {
  if (command == nullptr) return 0;
  return WithConsole(0, [&](CConsole& console) {
    const std::string name = kwrt::Narrow(command);
    velmora::Registration record(velmora::kCoreContext, name.c_str(), nullptr, nullptr);
    if (description != nullptr) record.description = kwrt::Narrow(description);
    if (syntax != nullptr) record.syntax = kwrt::Narrow(syntax);
    if (callback != nullptr) record.handler = std::bind_front(WideCommandProc, name);

    const MibLock lock;
    record.AttributeToModule(reinterpret_cast<const void*>(callback));
    const CRegWrapper wrapper{callback, data, record.module};
    if (WrapperMap().contains(name) || !console.Register(std::move(record))) return 0;
    WrapperMap().emplace(name, wrapper);
    return 1;
  });
}

int KWConsoleDeregisterCommand(const wchar_t* command) {
  if (command == nullptr) return 1;
  WithConsole([&](CConsole& console) {
    const std::string name = kwrt::Narrow(command);
    const MibLock lock;
    if (WrapperMap().erase(name) != 0) console.Deregister(name);
  });
  return 1;
}
