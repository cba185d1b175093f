// The log writer: levelled lines to files and to syslog. Lines may be written from any thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <velmora/export.h>

enum LanyxLevel { kLanyxFatal, kLanyxWarning, kLanyxInformation, kLanyxVerbose };

enum LanyxTargetKind { kLanyxFile = 1, kLanyxSyslog = 2 };

/// A set of targets, which its destructor closes.
struct LanyxState {
  LanyxState();
  ~LanyxState();

  struct Writer;
  std::unique_ptr<Writer> writer;
};

/// Starts afresh: no targets, every level, and a prefix of date, time and level.
void LanyxInit(LanyxState& state);
/// Closes the targets.
void LanyxFree(LanyxState& state);

/// Appends to the file at `text`, made with mode 0600, or writes to syslog under the identity
/// `text`. Returns the target's id, or -1.
int LanyxAddTarget(LanyxState& state, LanyxTargetKind kind, const std::string& text);

/// For targets without a range or prefix of their own. A prefix is a strftime pattern in which
/// "%L" stands for the level; unless it is empty, a blank follows it.
void LanyxSetDefaultLevels(LanyxState& state, LanyxLevel min, LanyxLevel max);
void LanyxSetDefaultPrefix(LanyxState& state, std::string_view pattern);

void LanyxSetTargetLevel(LanyxState& state, int id, LanyxLevel min, LanyxLevel max);
void LanyxSetTargetPrefix(LanyxState& state, int id, std::string_view pattern);

/// Once the file has `size` bytes it moves to "<name>.1", that one to "<name>.2", and so on up to
/// `count` old files.
void LanyxSetFileRotation(LanyxState& state, int id, int64_t size, int count);

/// Each call adds the line end unless the text brings it, and prefixes every line of the text.
void LanyxWrite(LanyxState& state, LanyxLevel level, const char* format, ...) KW_PRINTF(3, 4);
void LanyxWritev(LanyxState& state, LanyxLevel level, const char* format, va_list args)
    KW_PRINTF(3, 0);
void LanyxWritez(LanyxState& state, LanyxLevel level, std::string_view text);
