#include "master/own_files.h"

#include <string>

#include <velmora/master_agent.h>

#include "console/session/protocol.h"
#include "foundation/log_path.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

struct Named {
  const char* key;  // null for a name that no setting changes
  const char* name;
  const char* what;
};

struct NamedScript {
  Script script;
  Named file;
};

// Each save of a script keeps the one before as NAME.bak.
constexpr NamedScript kScripts[] = {
    {Script::kConfig, {"AgentCfg", "agent.cfg", "the configuration script"}},
    {Script::kState, {"AgentState", "agent.state", "the state script"}},
    {Script::kWarmConfig, {nullptr, "warmboot.cfg", "a warm-boot script"}},
    {Script::kWarmState, {nullptr, "warmboot.state", "a warm-boot script"}},
    {Script::kJournalConfig, {nullptr, "journal.cfg", "the journal"}},
    {Script::kJournalState, {nullptr, "journal.state", "the journal"}},
};

constexpr Named kConfigFiles[] = {
    {"UserFile", ".users", "the user file"},
    {nullptr, ".keys", "the key file"},
    {"ProtocolDirCfg", "pdir.cfg", "the file of leaf protocols"},
    {nullptr, "pdesc.cfg", "the file of port-range names"},
    {nullptr, "console.dat", "the legacy console password"},
    {nullptr, ".boots", "the legacy boots counter"},
};

// Where a relative name set for them starts at the working directory, as the logs open it.
constexpr Named kOtherLogs[] = {
    {"TraceLogFile", "trace.log", "the trace log"},
    {"TrapLogFile", "traps.log", "the trap log"},
};

constexpr char kSettingsFile[] = "init.cfg";

struct AgentFile {
  CIniFile::OwnFile file;
  std::optional<Script> script;  // the script that the file is, if any
  bool backup = false;           // a script's backup, or any name of a backup or a temporary
};

// The one list of the agent's files, for redirects and for scripts alike.
std::vector<AgentFile> AgentFiles(const CIniFile::Lookup& setting) {
  const auto value = [&setting](const Named& file) {
    return file.key != nullptr ? setting(file.key) : std::nullopt;
  };
  std::vector<AgentFile> files;
  for (const auto& [script, named] : kScripts) {
    const std::string path = master->MakeConfigPath(value(named).value_or(named.name));
    files.push_back({{path, named.what}, script});
    files.push_back(
        {{path + ".bak", std::string("the backup of ") + named.what}, std::nullopt, true});
  }
  for (const Named& file : kConfigFiles) {
    files.push_back({{master->MakeConfigPath(value(file).value_or(file.name)), file.what}, {}});
  }
  files.push_back({{master->MakeConfigPath("oid"), "a script that names objects", true}, {}});
  files.push_back(
      {{master->MakeConfigPath(kStashDirectory), "an entry of the console's stash", true}, {}});
  // Whatever a save writes beside a file, and the record that says what it replaces.
  files.push_back({{{}, "the name of a temporary", false, ".tmp"}, {}, true});
  files.push_back({{{}, "the name of a backup", false, ".bak"}, {}, true});
  files.push_back({{master->SaveRecordPath(), "the record of a save"}, {}});
  files.push_back(
      {{LogPath(kwrt::RemoveQuotes(setting("LogFile").value_or("agent.log"))), "the log"}, {}});
  for (const Named& log : kOtherLogs) {
    const std::optional<std::string> set = value(log);
    files.push_back(
        {{set ? std::string(kwrt::RemoveQuotes(*set)) : LogPath(log.name), log.what}, {}});
  }
  return files;
}

}  // namespace

std::vector<CIniFile::OwnFile> AgentOwnFiles(const CIniFile::Lookup& setting) {
  std::vector<CIniFile::OwnFile> files;
  for (AgentFile& file : AgentFiles(setting)) files.push_back(std::move(file.file));
  return files;
}

namespace {

std::optional<std::string> PurposeOf(const std::string& name, Script script, bool backup) {
  const CIniFile& settings = master->GetIniFile();
  const auto setting = [&settings](std::string_view key) -> std::optional<std::string> {
    std::string value;
    return settings.GetValue(key, value) ? std::optional(value) : std::nullopt;
  };
  // Files of settings are none of the files that redirects keep off, since they are what
  // redirects name.
  std::vector<AgentFile> files = AgentFiles(setting);
  files.push_back({{master->MakeConfigPath(kSettingsFile), "the settings file"}, {}});
  std::string key;
  for (std::string target; settings.GetNextValue(key, target);) {
    if (!CIniFile::IsRedirect(key)) continue;
    files.push_back(
        {{master->MakeConfigPath(target), "a file of settings that " + key + " names"}, {}});
  }

  const std::string path = master->MakeConfigPath(name);
  const CIniFile::OwnFile::Place place(path);
  for (const AgentFile& file : files) {
    if (backup && file.backup) continue;
    if (file.script != script && file.file.Holds(place)) return file.file.what;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> OtherPurposeOf(const std::string& name, Script script) {
  return PurposeOf(name, script, false);
}

std::optional<std::string> OtherPurposeOfBackup(const std::string& name, Script script) {
  return PurposeOf(name, script, true);
}

}  // namespace velmora
