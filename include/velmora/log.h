/// The agent log. Every function may be called from any thread.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#include <velmora/export.h>

KW_BEGIN_C

enum {
  KW_LOG_FATAL = 1,  ///< Goes to syslog as well.
  KW_LOG_WARNING = 2,
  KW_LOG_INFO = 3,
  KW_LOG_VERBOSE = 4,
  KW_LOG_DEBUG = 5
};

/// Writes one line, opening the log first when it is closed.
KW_API void KWLog(int level, const char* format, ...) KW_PRINTF(2, 3);
KW_API void KWLogv(int level, const char* format, va_list args) KW_PRINTF(2, 0);
/// KWLog with a wide format, whose "%s" still takes a narrow text.
KW_API void KWError(int level, const wchar_t* format, ...);

/// Opens the log as init.cfg describes it. Returns the file target's id, or -1 without a file.
KW_API int KWLogInit(void);
/// Closes the log; the next line opens it again with the settings of that moment.
KW_API void KWLogClose(void);

KW_END_C
