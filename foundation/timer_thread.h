// The agent's side of the timer service; modules use <velmora/timer.h>.
#pragma once

namespace velmora {

class CSubAgent;

void StartTimerThread();
/// Waits for a running callback, so the caller must not hold the MIB lock.
void DestroyTimerThread();

/// Removes the timers whose callbacks lie in the module's library. Needs the MIB lock.
void RemoveTimersOf(const CSubAgent& module);

/// Describes the timer callback that is running; false, with the buffer untouched, when none is.
bool LocateTimer(char* buffer, int size);

}  // namespace velmora
