// The exported console functions that run and print wide texts.
#include <algorithm>
#include <string>
#include <vector>

#include <velmora/console.h>

#include "console/exported.h"
#include "platform/runtime/text.h"

using velmora::CConsole;
using velmora::WithConsole;

namespace {

std::string Narrow(const wchar_t* text) { return text != nullptr ? kwrt::Narrow(text) : ""; }

}  // namespace

int KWConsoleExecuteCommand(const wchar_t* line) {
  return WithConsole(0, [&](CConsole&) { return KWConsoleExecute(Narrow(line).c_str()); });
}

int KWConsoleExecuteCommandCollect(const wchar_t* line, wchar_t* buffer, unsigned size,
                                   KW_UNIXFILE_T* file) {
  return WithConsole(0, [&](CConsole& console) {
    std::vector<char> collected(buffer != nullptr ? size : 0);
    console.Execute(Narrow(line), collected, file);
    if (!collected.empty()) {
      // No text has more wide characters than bytes.
      const std::wstring text = kwrt::Widen(collected.data());
      std::copy_n(text.c_str(), text.size() + 1, buffer);
    }
    return 1;
  });
}

void KWConsolePrintf(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  WithConsole([&](CConsole& console) { console.Output().VPrintf(Narrow(format).c_str(), args); });
  va_end(args);
}

void KWConsoleOutput(const wchar_t* text) {
  WithConsole([&](CConsole& console) { console.Print(Narrow(text)); });
}
