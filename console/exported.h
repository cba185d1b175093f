// What the exported console functions share.
#pragma once

#include <exception>

#include <velmora/log.h>

#include "console/console.h"

namespace velmora {

/// Calls `action` with the console, if there is one, and lets no exception out.
template <typename Action>
void WithConsole(Action action) noexcept {
  try {
    if (CConsole* console = CConsole::Instance()) action(*console);
  } catch (const std::exception& exception) {
    KWLog(KW_LOG_WARNING, "Console function failed: %s", exception.what());
  }
}

/// The same for an action with a result, which is `fallback` when the action did not complete.
template <typename Result, typename Action>
Result WithConsole(Result fallback, Action action) noexcept {
  WithConsole([&](CConsole& console) { fallback = action(console); });
  return fallback;
}

}  // namespace velmora
