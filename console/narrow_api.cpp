// The exported console functions on narrow texts.
#include <string_view>
#include <utility>
#include <vector>

#include <velmora/console.h>
#include <velmora/master_agent.h>

#include "console/exported.h"

using velmora::CConsole;
using velmora::WithConsole;
using velmora::Words;

namespace {

std::string_view Text(const char* text) { return text != nullptr ? text : ""; }

bool Call(const KW_CONSOLE_REG_T* record, const Words& words) {
  return record->callback(record, velmora::JoinWords(words).c_str()) != 0;
}

bool Call(const KW_CONSOLE_REGV_T* record, const Words& words) {
  std::vector<const char*> argv;
  argv.reserve(words.size() + 1);
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  return record->callback(record, static_cast<int>(words.size()), argv.data()) != 0;
}

template <typename Record>
int Register(const Record* record) {
  if (record == nullptr) return 0;
  return WithConsole(0, [&](CConsole& console) {
    velmora::Registration command(record->context, record->command, record->description,
                                  record->syntax);
    for (int i = 0; record->properties != nullptr && i < record->nproperties; ++i) {
      command.properties.emplace_back(Text(record->properties[i]));
    }
    if (record->callback != nullptr) {
      command.handler = [record](const Words& words) { return Call(record, words); };
    }
    const velmora::MibLock lock;
    command.AttributeToModule(reinterpret_cast<const void*>(record->callback));
    return console.Register(std::move(command));
  });
}

template <typename Record>
int Deregister(const Record* record) {
  if (record != nullptr) {
    WithConsole([&](CConsole& console) { console.Deregister(Text(record->command)); });
  }
  return 1;
}

}  // namespace

int KWConsoleRegister(const KW_CONSOLE_REG_T* record) { return Register(record); }
int KWConsoleRegisterv(const KW_CONSOLE_REGV_T* record) { return Register(record); }
int KWConsoleDeregister(const KW_CONSOLE_REG_T* record) { return Deregister(record); }
int KWConsoleDeregisterv(const KW_CONSOLE_REGV_T* record) { return Deregister(record); }

int KWConsoleExecute(const char* line) {
  return WithConsole(0, [&](CConsole& console) {
    console.Execute(Text(line));
    return 1;
  });
}

int KWConsoleExecuteCollect(const char* line, char* buffer, unsigned size, KW_UNIXFILE_T* file) {
  return WithConsole(0, [&](CConsole& console) {
    console.Execute(Text(line), {buffer, buffer != nullptr ? size : 0}, file);
    return 1;
  });
}

void KWConsoleReset() {
  WithConsole([](CConsole& console) { console.Reset(); });
}

const char* KWConsoleGetOwner() {
  return WithConsole("", [](CConsole& console) { return console.Owner().Get(); });
}

void KWConsoleSetOwner(const char* owner) {
  WithConsole([&](CConsole& console) { console.Owner().Set(Text(owner)); });
}

void KWConsolePushOwner(const char* name) {
  WithConsole([&](CConsole& console) { console.Owner().Push(Text(name)); });
}

void KWConsolePopOwner() {
  WithConsole([](CConsole& console) { console.Owner().Pop(); });
}

const char* KWConsoleGetScriptName() {
  return WithConsole<const char*>(nullptr, [](CConsole& console) { return console.ScriptName(); });
}

int KWConsoleGetScriptLine() {
  return WithConsole(1, [](CConsole& console) { return console.ScriptLine(); });
}

void KWConsolePrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  KWConsoleVPrint(format, args);
  va_end(args);
}

void KWConsoleVPrint(const char* format, va_list args) {
  if (format == nullptr) return;
  WithConsole([&](CConsole& console) { console.Output().VPrintf(format, args); });
}

void KWConsoleSetValue(const char* name, const char* value) {
  WithConsole([&](CConsole& console) { console.SetValue(Text(name), Text(value)); });
}

const char* KWConsoleGetValue(const char* name) {
  return WithConsole("", [&](CConsole& console) { return console.GetValue(Text(name)).c_str(); });
}

const char* KWConsoleGetObjidName(const char* oid) {
  return WithConsole("", [&](CConsole& console) { return console.GetOidName(Text(oid)).c_str(); });
}
