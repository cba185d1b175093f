/// The operator console: commands of your own, running lines, and printing.
///
/// Every function may be called from any thread. Those that print and those of the owner tag never
/// wait for the MIB lock; the others take it. Before the agent is initialised they do nothing.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#include <velmora/export.h>

#ifdef __cplusplus
namespace kwrt {
class CUnixFile;
}
typedef kwrt::CUnixFile KW_UNIXFILE_T;
#else
typedef struct KW_UNIXFILE_T KW_UNIXFILE_T;
#endif

KW_BEGIN_C

// Commands
//
// A callback runs with the MIB lock held and its module active, and returns 0 to have the syntax
// printed. It may deregister its own command. A record without a callback is a group, which lists
// its sub-commands. A record and its texts must stay as they are until they are deregistered.

/// A command whose callback gets the words after the command's own, joined by single blanks.
typedef struct KW_CONSOLE_REG_T {
  const char* context;      ///< Where `help` lists the command.
  const char* command;      ///< One or more words.
  const char* description;  ///< May be null, as may `syntax` and `properties`.
  const char* syntax;
  const char** properties;
  int nproperties;
  int (*callback)(const struct KW_CONSOLE_REG_T* record, const char* line);
  void* data;
} KW_CONSOLE_REG_T;

/// A command whose callback gets those words one by one, followed by a null.
typedef struct KW_CONSOLE_REGV_T {
  const char* context;
  const char* command;
  const char* description;
  const char* syntax;
  const char** properties;
  int nproperties;
  int (*callback)(const struct KW_CONSOLE_REGV_T* record, int argc, const char** argv);
  void* data;
} KW_CONSOLE_REGV_T;

/// Return 0 when the command is taken or has no words.
KW_API int KWConsoleRegister(const KW_CONSOLE_REG_T* record);
KW_API int KWConsoleRegisterv(const KW_CONSOLE_REGV_T* record);
/// Remove the command and all commands below it, whoever registered them. Always return 1.
KW_API int KWConsoleDeregister(const KW_CONSOLE_REG_T* record);
KW_API int KWConsoleDeregisterv(const KW_CONSOLE_REGV_T* record);

// Running lines

/// Runs a line. One that ends in an open quote or a backslash waits for the next call.
KW_API int KWConsoleExecute(const char* line);
/// Also collects the output in `buffer`, leaving out whole any piece that does not fit, and copies
/// it to `file` unless that is null.
KW_API int KWConsoleExecuteCollect(const char* line, char* buffer, unsigned size,
                                   KW_UNIXFILE_T* file);
/// Drops an unfinished line that KWConsoleExecute was given.
KW_API void KWConsoleReset(void);

/// Who is typing, such as "console>script(agent.cfg:3)". Valid until the tag changes.
KW_API const char* KWConsoleGetOwner(void);
KW_API void KWConsoleSetOwner(const char* owner);
KW_API void KWConsolePushOwner(const char* name);
KW_API void KWConsolePopOwner(void);

/// The innermost running script and its line; null and 1 outside scripts.
KW_API const char* KWConsoleGetScriptName(void);
KW_API int KWConsoleGetScriptLine(void);

// Output and variables

/// Prints at most 2047 characters.
KW_API void KWConsolePrint(const char* format, ...) KW_PRINTF(1, 2);
KW_API void KWConsoleVPrint(const char* format, va_list args) KW_PRINTF(1, 0);

/// A command leaves its result in the variable "?".
KW_API void KWConsoleSetValue(const char* name, const char* value);
/// The variable, else the object identifier of that name, else "". Valid until it is set again.
KW_API const char* KWConsoleGetValue(const char* name);
/// The first name given to exactly this text, else "".
KW_API const char* KWConsoleGetObjidName(const char* oid);

// The same with wide texts, which are converted in the process's locale

/// Gets the command as it was registered and the words after it, joined by single blanks.
typedef int (*KW_CONSOLE_CALLBACK_T)(const wchar_t* command, const wchar_t* line, void* data);

/// Copies the texts and lists the command under "core". Returns 0 when it is taken or has no words.
KW_API int KWConsoleRegisterCommand(const wchar_t* command, const wchar_t* description,
                                    const wchar_t* syntax, KW_CONSOLE_CALLBACK_T callback,
                                    void* data);
/// Removes a command that KWConsoleRegisterCommand added, and all below it. Always returns 1.
KW_API int KWConsoleDeregisterCommand(const wchar_t* command);
KW_API int KWConsoleExecuteCommand(const wchar_t* line);
KW_API int KWConsoleExecuteCommandCollect(const wchar_t* line, wchar_t* buffer, unsigned size,
                                          KW_UNIXFILE_T* file);
/// A "%s" in the format still takes a narrow text.
KW_API void KWConsolePrintf(const wchar_t* format, ...);
/// Prints the text as it is.
KW_API void KWConsoleOutput(const wchar_t* text);

KW_END_C

#ifdef __cplusplus
/// Open and close the registry of wide commands. The agent object calls them, and they take the
/// MIB lock.
KW_API void InitCommandRegistry();
KW_API void CleanupCommandRegistry();
#endif
