#include "master/own_files.h"

#include <string>

#include <velmora/master_agent.h>

#include "foundation/log_path.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

struct Named {
  const char* key;  // null for a name that no setting changes
  const char* name;
  const char* what;
};

// Each save of a script keeps the one before as NAME.bak.
constexpr Named kScripts[] = {
    {"AgentCfg", "agent.cfg", "the configuration script"},
    {"AgentState", "agent.state", "the state script"},
    {nullptr, "warmboot.cfg", "a warm-boot script"},
    {nullptr, "warmboot.state", "a warm-boot script"},
    {nullptr, "journal.cfg", "the journal"},
    {nullptr, "journal.state", "the journal"},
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

}  // namespace

std::vector<CIniFile::OwnFile> AgentOwnFiles(const CIniFile::Lookup& setting) {
  const auto value = [&setting](const Named& file) {
    return file.key != nullptr ? setting(file.key) : std::nullopt;
  };
  std::vector<CIniFile::OwnFile> files;
  for (const Named& script : kScripts) {
    const std::string path = master->MakeConfigPath(value(script).value_or(script.name));
    files.push_back({path, script.what});
    files.push_back({path + ".bak", std::string("the backup of ") + script.what});
  }
  for (const Named& file : kConfigFiles) {
    files.push_back({master->MakeConfigPath(value(file).value_or(file.name)), file.what});
  }
  files.push_back({master->MakeConfigPath("oid"), "a script that names objects", true});
  files.push_back(
      {LogPath(kwrt::RemoveQuotes(setting("LogFile").value_or("agent.log"))), "the log"});
  for (const Named& log : kOtherLogs) {
    const std::optional<std::string> set = value(log);
    files.push_back({set ? std::string(kwrt::RemoveQuotes(*set)) : LogPath(log.name), log.what});
  }
  return files;
}

}  // namespace velmora
