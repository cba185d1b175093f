/// Periodic callbacks, in ticks of a hundredth of a second.
///
/// Timers outlive restarts. One whose callback lies in a module's library runs with that module
/// active, and is removed when the library closes.
#pragma once

#include <velmora/export.h>

KW_BEGIN_C

/// `due` is the up time at which the call was due. Returning -1 removes the timer.
typedef int (*KW_TIMER_CALLBACK_T)(unsigned id, unsigned due, void* user);

/// KWTimerAdd for C as well, with a source position that diagnostics show while the callback runs.
/// `file` and `function` must outlive the timer.
KW_API unsigned KWTimerAddDebug(KW_TIMER_CALLBACK_T callback, unsigned interval, void* user,
                                const char* file, const char* function, int line);

/// Once this returns the callback is not running on another thread, and is not called again.
KW_API void KWTimerRemove(unsigned id);

KW_END_C

#ifdef __cplusplus

/// Calls `callback` every `interval` ticks, on the timer thread, with the MIB lock held. Periods
/// missed while the thread was busy are skipped. Returns the timer's id, or 0 when `callback` is
/// null, `interval` is 0 or the agent is not running.
KW_API unsigned KWTimerAdd(KW_TIMER_CALLBACK_T callback, unsigned interval, void* user);

#endif
