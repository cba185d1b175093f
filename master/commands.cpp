/*
 * Implements the console commands that control the agent itself, which the table in MasterCommands
 * binds to names, help texts and handlers. A handler receives the words that follow its command's
 * name and acts through the global master. It prints for the operator, and several handlers also
 * leave a short outcome in the console value "?" through SetResult. Returning false mostly means
 * that the words did not fit. Many failures of the work itself, such as a module that does not
 * load, are printed and still return true.
 */
#include "master/commands.h"

#include <optional>
#include <string>

#include <velmora/console.h>
#include <velmora/master_agent.h>

#include "console/console.h"
#include "foundation/ini_file.h"
#include "master/scripts.h"
#include "master/subagent_list.h"
#include "platform/runtime/secrets.h"
#include "platform/runtime/text.h"
#include "snmp/engine.h"

namespace velmora {
namespace {

// There is one such value for all handlers, so each call replaces what the command before left
// there.
void SetResult(std::string_view value) { master->GetConsole().SetValue("?", value); }

bool ReportSwitch(bool on, const char* on_text, const char* off_text) {
  KWConsolePrint("%s", on ? on_text : off_text);
  SetResult(on ? "on" : "off");
  return true;
}

// Case does not matter: "ON" gives true and "Off" gives false. Any other word gives nullopt, which
// callers must keep apart from false, since it means a usage error and not a request to switch
// off.
std::optional<bool> ParseSwitch(const std::string& word) {
  const std::string lower = kwrt::MakeLower(word);
  if (lower != "on" && lower != "off") return std::nullopt;
  return lower == "on";
}

void ReportUnsaved(const std::string& key) {
  const std::string failure = master->GetIniFile().LastFailure();
  KWConsolePrint("%s: %s is set but not saved\n", failure.c_str(), key.c_str());
}

// Switches

bool CommandSnmpTrace(const Words& words) {
  // May be null. A valid word is then accepted without effect, and the reply is that tracing is
  // off.
  CSnmpSys* engine = master->GetSnmpSys();
  if (words.size() == 1) {
    const bool to_file = kwrt::MakeLower(words[0]) == "log";
    // "log" counts as on and also sends the trace to the file, so it calls SetTrace(true, true),
    // while "on" calls SetTrace(true, false). Any other word is rejected before the engine is
    // touched.
    const std::optional<bool> on = to_file ? true : ParseSwitch(words[0]);
    if (!on) return false;
    if (engine != nullptr) engine->SetTrace(*on, to_file);
  }
  // Read back from the engine, so the reply gives the mode in force and not the word that was
  // typed. Without words the command is a plain query.
  const trace_t mode = engine != nullptr ? engine->Tracing() : TRACE_OFF;
  if (mode != TRACE_FILE) {
    return ReportSwitch(mode != TRACE_OFF, "SNMP trace on\n", "SNMP trace off\n");
  }
  KWConsolePrint("SNMP trace logging to file\n");
  SetResult("log");
  return true;
}

bool CommandRestore(const Words& words) {
  if (!words.empty()) {
    const std::optional<bool> on = ParseSwitch(words[0]);
    if (!on) return false;
    // A failed save does not end the command: the operator is told, and the reply below still
    // shows the current setting.
    if (!master->SetRestore(*on)) ReportUnsaved("RestoreState");
  }
  return ReportSwitch(master->GetRestore(), "Restore on\n", "Restore off\n");
}

bool CommandSetVerbose(const Words& words) {
  CConsole& console = master->GetConsole();
  if (!words.empty()) {
    const std::optional<bool> on = ParseSwitch(words[0]);
    if (!on) return false;
    console.SetVerbose(*on);
  }
  return ReportSwitch(console.Verbose(), "verbose mode on\n", "verbose mode off\n");
}

// Modules

/// Only a whole number is an id: "3com" is a name, and not module 3.
int IdIn(const std::string& text) { return static_cast<int>(kwrt::ToUInt32(text).value_or(0)); }

bool CommandSubAgentInfo(const Words& words) {
  if (words.empty()) return false;
  // Words are joined again so that a name containing spaces can be looked up whole.
  const std::string name = JoinWords(words);
  const auto module = master->GetSubAgents().Get(name);
  const KW_SUBAGENTINFO_T* info = module ? module->GetInfo() : nullptr;
  // The name has priority. A word such as "7" is tried as an id only when no module of that name
  // supplied information.
  if (info == nullptr) info = KWSubAgentGetInfo(IdIn(name));
  if (info == nullptr) {
    KWConsolePrint("No Additional Information\n");
    return true;
  }
  constexpr char kNone[] = "\t(none)";
  KWConsolePrint("\n\tDescription  : %s\n", TextOr(info->description, kNone));
  KWConsolePrint("\tVendor       : %s\n", TextOr(info->vendor, kNone));
  KWConsolePrint("\tBuild Number : %s\n", TextOr(info->buildNumber, kNone));
  KWConsolePrint("\tBuild Date   : %s\n", TextOr(info->buildDate, kNone));
  return true;
}

bool CommandSubAgentList(const Words& /*words*/) {
  KWConsolePrint("\n\tID  BUILD  NAME              DESCRIPTION");
  KWConsolePrint("\n\t--  -----  ----              -----------\n");
  for (const auto& module : master->GetSubAgents().Active()) {
    if (const KW_SUBAGENTINFO_T* info = module->GetInfo()) {
      KWConsolePrint("\t%2d  %5s  %-16s  %s\n", module->GetId(), TextOr(info->buildNumber, ""),
                     module->GetPath(), TextOr(info->description, ""));
    } else {
      // The nine spaces stand for the empty build column, two plus five plus two, and keep the
      // name aligned with the rows above.
      KWConsolePrint("\t%2d         %-16s\n", module->GetId(), module->GetPath());
    }
  }
  KWConsolePrint("\n");
  return true;
}

bool CommandSubAgentLoad(const Words& words) {
  if (words.empty()) return false;
  const char* name = words[0].c_str();
  // Only a positive return counts as loaded.
  if (KWSubAgentLoad(name, kOperator) > 0) {
    KWConsolePrint("Loaded %s\n", name);
    SetResult(name);
  } else {
    KWConsolePrint("Failed to load SubAgent: %s\n", name);
    // The module's start may have run commands of its own.
    SetResult("");
  }
  return true;
}

bool CommandSubAgentUnload(const Words& words) {
  if (words.empty()) return false;
  const std::string name = JoinWords(words);
  // The path is tried first, and the id only when that unloaded nothing, so one command does not
  // unload two modules.
  if (KWSubAgentUnloadPath(name.c_str(), kOperator) != 0 ||
      KWSubAgentUnload(IdIn(name), kOperator) != 0) {
    KWConsolePrint("Unloaded %s\n", name.c_str());
  } else {
    KWConsolePrint("Failed to unload SubAgent: %s\n", name.c_str());
  }
  return true;
}

// Scripts

bool CommandConfigSave(const Words& words) {
  Words names = words;
  // Without words the agent's own two scripts are saved. One word is a stem, so "lab" gives
  // lab.cfg and lab.state. Two words are used as they stand, the configuration script first.
  if (words.empty()) names = {master->GetConfigScript(), master->GetStateScript()};
  if (words.size() == 1) names = {words[0] + ".cfg", words[0] + ".state"};
  bool saved = true;
  // Each result is looked at even after a failure, so the operator sees every reason, and the
  // success line appears only when there was none.
  for (const ScriptResult& result : SaveScripts(names[0], names[1])) {
    if (result.failure.empty()) continue;
    KWConsolePrint("%s\n", result.failure.c_str());
    saved = false;
  }
  if (saved) KWConsolePrint("Config saved\n");
  return true;
}

bool CommandConfigExecute(const Words& words) {
  // The temporary string lives until the whole expression ends, so the pointer stays valid
  // throughout the call.
  return master->ConfigExecute((words.empty() ? master->GetConfigScript() : words[0]).c_str());
}

// The agent

bool CommandColdboot(const Words& /*words*/) {
  KWConsolePrint("Coldbooting...");
  master->ColdBoot();
  return true;
}

bool CommandWarmboot(const Words& /*words*/) {
  KWConsolePrint("Warmbooting...");
  master->WarmBoot();
  return true;
}

bool CommandTerminate(const Words& /*words*/) { return master->Terminate(); }

bool CommandVersion(const Words& /*words*/) {
  const KW_MASTERINFO_T& info = *master->AgentInfo(false);
  KWConsolePrint("\n");
  KWConsolePrint("\t%s\n\tBuild %s (%s)\n", info.description, info.build, info.buildDate);
  return true;
}

// Settings

bool CommandEncrypt(const Words& words) {
  std::string password = JoinWords(words);
  // A closing quote is dropped only if there was an opening one: "my pass" in quotes becomes my
  // pass, while pass" keeps its quote. The opening quote goes first, so a lone quote leaves an
  // empty password, which is refused below.
  if (password.starts_with('"')) {
    password.erase(0, 1);
    if (password.ends_with('"')) password.pop_back();
  }
  if (password.empty()) return false;

  char word[4095];
  const int length =
      KWPasswordEncrypt(password.data(), static_cast<int>(password.size()), word, sizeof word);
  // A negative return is an error code. Otherwise it is the length of the word, which is used
  // below in place of a terminator.
  if (length < 0) {
    KWConsolePrint("Failed to encrypt password (error %d).\n", length);
    // Clears the value, so that the result of an earlier command is not taken for the encrypted
    // word.
    SetResult("");
    return false;
  }
  const std::string_view encrypted(word, length);
  SetResult(encrypted);
  // The word may be longer than a formatted print.
  master->GetConsole().Print(std::string(encrypted) + "\n");
  return true;
}

// A formatted line is cut at the console's piece, which a long value would overrun.
void PrintIniVar(const std::string& name, const std::string& value) {
  master->GetConsole().Output().Print(name + " is '" + value + "'\n", false);
}

void AssignIniVar(CIniFile& settings, const std::string& name, const std::string& value) {
  // Has to be asked before SetValue, after which a new name could no longer be told from an old
  // one.
  if (settings.GetValue(name) == nullptr) {
    KWConsolePrint("Creating new variable '%s'\n", name.c_str());
  }
  // There are three outcomes: refused, set but not saved, and saved, which prints nothing here
  // because the caller reports the value.
  if (!settings.SetValue(name, value)) {
    KWConsolePrint("Cannot set %s to '%s'\n", name.c_str(), value.c_str());
    // Nothing else refuses a redirect whose key and value are each one line.
    if (CIniFile::IsRedirect(name) && (name + value).find_first_of("\r\n") == std::string::npos) {
      if (const auto role = settings.OwnFileRole(value)) {
        KWConsolePrint("%s is %s, which holds no settings\n", value.c_str(), role->c_str());
      } else {
        KWConsolePrint("%s does not read as settings, and is left as it is\n", value.c_str());
      }
    }
  } else if (!settings.SaveValue(name)) {
    ReportUnsaved(name);
  }
}

bool CommandSetIniVar(const Words& words) {
  CIniFile& settings = master->GetIniFile();
  const std::string line = JoinWords(words);
  // An equals sign wins over a space wherever it stands. "a = b c" sets a to "b c", "a=b=c" sets a
  // to "b=c", and "a b" sets a to b.
  size_t separator = line.find('=');
  if (separator == line.npos) separator = line.find(' ');
  // Without a separator the whole line is the name, and the command only queries it.
  const std::string name(kwrt::Trim(line.substr(0, separator)));

  std::string value;
  if (name.empty()) {
    // The key starts out empty and carries the walk from one setting to the next. A line such as
    // "=5" has no name either and also lists everything.
    for (std::string key; settings.GetNextValue(key, value);) PrintIniVar(key, value);
    return true;
  }
  // "name=" does get here and passes on an empty value, unlike "name" alone.
  if (separator != line.npos) {
    AssignIniVar(settings, name, std::string(kwrt::Trim(line.substr(separator + 1))));
  }

  // Read back from the settings, so after a refused assignment the reply shows what they hold and
  // not what was typed.
  const bool assigned = settings.GetValue(name, value);
  // Verbose mode governs only the printed line. The result is set either way.
  if (master->GetConsole().Verbose()) {
    if (assigned) {
      PrintIniVar(name, value);
    } else {
      KWConsolePrint("%s has not been assigned a value\n", name.c_str());
    }
  }
  SetResult(value);
  return true;
}

}  // namespace

std::vector<Command> MasterCommands() {
  // Entries with just a name and a description, such as "set" and "quit", have no handler here. A
  // null usage fills the place of the text for commands that take no words, so that the handler
  // can follow it.
  return {
      {"set", "Manipulate various agent parameters."},
      {"set snmptrace", "Trace incoming SNMP requests.", "set snmptrace [on | off | log]",
       CommandSnmpTrace},
      {"set restore", "Set persistent state of writable MIB objects.", "set restore [on | off]",
       CommandRestore},
      {"subagent", "Subagent control."},
      {"subagent info", "Display further subagent information.", "subagent info <id | modulename>",
       CommandSubAgentInfo},
      {"subagent list", "List all subagents.", nullptr, CommandSubAgentList},
      {"subagent load", "Load a subagent.", "subagent load <modulename>", CommandSubAgentLoad},
      {"subagent unload", "Unload a subagent.", "subagent unload <id | modulename>",
       CommandSubAgentUnload},
      {"config", "Agent configuration."},
      {"config save", "Save config file(s).", "config save [config file [state file]]",
       CommandConfigSave},
      {"config execute", "Execute a config file.", "config execute <filename>",
       CommandConfigExecute, "config"},
      {"coldboot", "Coldboot the agent.", nullptr, CommandColdboot},
      {"warmboot", "Warmboot the agent.", nullptr, CommandWarmboot},
      {"terminate", "Shutdown the agent.", nullptr, CommandTerminate},
      {"quit", "Shutdown the console."},
      {"version", "Display master agent version information.", "version", CommandVersion},
      {"set verbose", "Toggle extra console messages.", "set verbose [on | off]",
       CommandSetVerbose},
      {"encrypt", "Encrypt a password string for use in secure scripts.", "encrypt <password>",
       CommandEncrypt},
      {"set inivar", "Modify the value of a variable in init.cfg.", "set inivar <name>=<value>",
       CommandSetIniVar, "config"},
  };
}

}  // namespace velmora
