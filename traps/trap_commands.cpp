#include "traps/trap_commands.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <velmora/console.h>
#include <velmora/master_agent.h>
#include <velmora/notify.h>
#include <velmora/traps.h>

#include "console/command_table.h"
#include "console/console.h"
#include "foundation/ini_file.h"
#include "platform/runtime/immortal.h"
#include "platform/runtime/socket_address.h"
#include "platform/runtime/text.h"
#include "traps/trap_listing.h"
#include "traps/trap_table.h"

namespace velmora {
namespace {

constexpr uint32_t kMaxRetries = 255;
constexpr uint32_t kMaxTimeout = 65535;

// For the targets still to be made. They outlast a boot cycle, and the MIB lock guards them.
uint32_t default_retries = DEF_RETRIES;
uint32_t default_timeout = DEF_TIMEOUT;

struct Tables {
  ITrapTable& traps;
  INotifyTable& notify;
};

bool InScript() { return KWConsoleGetScriptName() != nullptr; }

bool Verbose() { return master->GetConsole().Verbose(); }

/// Gives the row to the table, or prints `refusal`.
template <typename Row>
bool AddRow(ITrapTable& table, std::unique_ptr<Row> row, const char* refusal) {
  row->dynamic = !InScript();
  Row* const offered = row.release();
  if (table.Add(offered)) return true;
  row.reset(offered);
  KWConsolePrint("%s", refusal);
  return false;
}

std::optional<vok::IpEndpoint> ParseHostPort(std::string_view text) {
  const std::string host(kwrt::TakeUntil(text, ':'));
  const vok::IpAddr address = vok::Resolve(host).value_or(vok::IpAddr(host));
  if (!address.IsValid()) {
    KWConsolePrint("Invalid host name or IP address: %s\n", host.c_str());
    return std::nullopt;
  }
  const std::optional<uint32_t> port = text.empty() ? kTrapPort : kwrt::ToUInt32(text);
  if (!port || *port > UINT16_MAX) return std::nullopt;
  return vok::IpEndpoint{address, static_cast<uint16_t>(*port)};
}

std::optional<TrapTarget::Transport> ParseTransport(const std::string& word) {
  if (word == "udp") return TrapTarget::kUdp;
  if (word == "tcp") return TrapTarget::kTcp;
  if (word == "tcp_persist") return TrapTarget::kTcpPersist;
  KWConsolePrint("Bad Transport (try \"tcp\" or \"udp\" or \"tcp_persist\")\n");
  return std::nullopt;
}

/// Fills the row's version, model and level, or prints what is wrong with them.
bool ParseSecurity(const char* version_word, const char* model_word, const char* level_word,
                   TrapParams& row) {
  const int version = kwrt::LeadingInt(version_word).value_or(0);
  if (version != 2 && version != 3) {
    KWConsolePrint("Version %s is invalid\n", version_word);
  } else if (!snmp::ParseSecModel(model_word, row.securityModel)) {
    KWConsolePrint("Security model %s is invalid\n", model_word);
  } else if (!snmp::ParseSecLevel(level_word, row.securityLevel)) {
    KWConsolePrint("Security level %s is invalid\n", level_word);
  } else if (version == 2 && row.securityLevel != snmp::SecLevel::kNoAuthNoPriv) {
    KWConsolePrint("Security level %s is invalid with version %i\n", level_word, version);
  } else if (version == 3 && row.securityModel == snmp::SecModel::kV2c) {
    KWConsolePrint("Security model %s is invalid with version %i\n", model_word, version);
  } else {
    row.mpModel = version == 2 ? snmp::Version::kV2c : snmp::Version::kV3;
    if (row.securityModel == snmp::SecModel::kAny) row.securityModel = snmp::SecModel::kUsm;
    return true;
  }
  return false;
}

// The commands print with the table's lock free: a slow console must not hold up a sender.

bool CommandTrapDestAdd(const Tables& tables, const Words& words) {
  const auto endpoint = words.empty() ? std::nullopt : ParseHostPort(words[0]);
  if (!endpoint) return false;
  const char* owner = words.size() > 2 ? words[2].c_str() : KWConsoleGetOwner();

  const TrapTableLock lock(tables.traps);
  auto row = std::make_unique<TrapTarget>(LowestFreeIndex(tables.traps));
  row->address = endpoint->address;
  row->port = endpoint->port;
  row->version = static_cast<snmp::Version>(master->GetIniFile().ValueOr("TrapVersion", 0));
  if (words.size() > 1) row->community = words[1];
  row->owner = owner;
  row->fromScript = InScript();
  return AddRow(tables.traps, std::move(row), "Cannot add trap destination\n");
}

bool CommandTrapDestAddTarget(const Tables& tables, const Words& words) {
  constexpr size_t kFirstTag = 4;
  if (words.size() <= kFirstTag) {
    KWConsolePrint("Wrong number of arguments\n");
    return false;
  }
  const auto endpoint = ParseHostPort(words[1]);
  if (!endpoint) return false;
  const auto transport = ParseTransport(words[3]);
  if (!transport) return false;

  auto row = std::make_unique<TrapTarget>(words[0]);
  row->address = endpoint->address;
  row->port = endpoint->port;
  row->paramsName = words[2];
  row->transport = *transport;
  row->tags.assign(words.begin() + kFirstTag, words.end());
  row->retries = default_retries;
  row->timeout = default_timeout;
  return AddRow(tables.traps, std::move(row), "Cannot add trap target\n");
}

bool CommandTrapDestAddParam(const Tables& tables, const Words& words) {
  if (words.size() != 5) return false;
  auto row = std::make_unique<TrapParams>(words[0]);
  row->securityName = words[3];
  return ParseSecurity(words[1].c_str(), words[2].c_str(), words[4].c_str(), *row) &&
         AddRow(tables.traps, std::move(row), "Cannot add trap param\n");
}

bool CommandTrapDestRemove(const Tables& tables, const Words& words) {
  if (words.empty()) return false;
  if (!tables.traps.Erase(kwrt::LeadingUnsigned(words[0]).value_or(0))) {
    KWConsolePrint("Trap not found\n");
  } else if (Verbose()) {
    KWConsolePrint("Removed trap destination\n");
  }
  return true;
}

bool CommandTrapDestRemoveTarget(const Tables& tables, const Words& words) {
  if (words.empty()) return false;
  if (!tables.traps.EraseTarget(words[0])) {
    KWConsolePrint("Trap target %s not found\n", words[0].c_str());
  } else if (Verbose()) {
    KWConsolePrint("Removed trap target %s\n", words[0].c_str());
  }
  return true;
}

bool CommandTrapDestRemoveParam(const Tables& tables, const Words& words) {
  if (words.empty()) return false;
  if (!tables.traps.EraseParam(words[0])) {
    KWConsolePrint("Trap param %s not found\n", words[0].c_str());
  } else if (Verbose()) {
    KWConsolePrint("Removed trap param %s\n", words[0].c_str());
  }
  return true;
}

/// Returns why the entry is refused, or null.
const char* AddNotifyEntry(const Tables& tables, const Words& words) {
  if (words.size() != 3) return "Wrong number of parameters\n";
  const TrapTableLock lock(tables.traps);
  if (tables.notify.Find(words[0])) return "Entry already exists\n";
  const std::string type = kwrt::MakeLower(words[2]);
  if (type != "trap" && type != "inform") return "Invalid notify type - use \"trap\" or \"inform\"";

  auto entry = std::make_unique<NotifyData>(
      words[0], words[1], type == "trap" ? NotifyData::kTrap : NotifyData::kInform);
  entry->dynamic = !InScript();
  tables.notify.Add(words[0], entry.release());
  return nullptr;
}

bool CommandTrapDestAddNotify(const Tables& tables, const Words& words) {
  const char* refusal = AddNotifyEntry(tables, words);
  if (refusal) KWConsolePrint("%s", refusal);
  return !refusal;
}

bool CommandTrapDestRemoveNotify(const Tables& tables, const Words& words) {
  if (words.size() != 1) {
    KWConsolePrint("Wrong number of parameters\n");
    return false;
  }
  if (const TrapTableLock lock(tables.traps); tables.notify.Erase(words[0])) return true;
  KWConsolePrint("Entry \"%s\" does not exist\n", words[0].c_str());
  return false;
}

bool CommandTrapDestList(const Tables& tables, const Words&) {
  std::vector<std::string> lines;
  {
    const TrapTableLock lock(tables.traps);
    lines = ListTrapTables(tables.traps, tables.notify);
  }
  for (const std::string& line : lines) KWConsolePrint("%s", line.c_str());
  return true;
}

bool CommandTrapDestFlush(const Tables& tables, const Words&) {
  {
    const TrapTableLock lock(tables.traps);
    tables.traps.Flush();
    tables.notify.Flush();
  }
  KWConsolePrint("Flushed trap table.\n\n");
  return true;
}

bool SetDefault(uint32_t& setting, uint32_t max, const Words& words, const char* refusal) {
  const auto value = words.empty() ? std::nullopt : kwrt::LeadingUnsigned(words[0]);
  if (!value || *value > max) {
    KWConsolePrint("%s", refusal);
    return false;
  }
  setting = *value;
  return true;
}

bool CommandTrapDestSetRetries(const Words& words) {
  return SetDefault(default_retries, kMaxRetries, words, "Invalid retry value.\n");
}

bool CommandTrapDestSetTimeout(const Words& words) {
  return SetDefault(default_timeout, kMaxTimeout, words, "Invalid timeout value.\n");
}

/// Runs a command on the engine's tables, which the MIB lock keeps alive meanwhile.
template <bool (*command)(const Tables&, const Words&)>
bool OnTables(const Words& words) {
  ITrapTable* traps = KWSnmpGetTrapTable();
  INotifyTable* notify = KWGetNotifyTable();
  return traps && notify && command({*traps, *notify}, words);
}

std::vector<Command> TrapCommands() {
  return {
      {"trapdest", "Maintain SNMP trap destinations."},
      {"trapdest add", "Add a trap destination.", "trapdest add <host>[:port] <community> [owner]",
       OnTables<CommandTrapDestAdd>, "?"},
      {"trapdest addtarget", "Add a trap target to the SNMP TargetAddr table.",
       "trapdest addtarget <name> <host>[:port] <param tag> <transport> <tag> *[tags]\n"
       "  A corresponding row in the TargetParams table (with index <param tag>)\n"
       "  needs to exist for traps to be sent. More than one tag can be specified;\n"
       "  seperate each with a space.",
       OnTables<CommandTrapDestAddTarget>, "?"},
      {"trapdest addparam", "Add a param row to the SNMP TargetParams table.",
       "trapdest addparam <param tag> <version> <sec model> <sec name> <sec level>\n"
       "   Valid versions (Message Processing) are: 2 (SNMPv2) and 3 (SNMPv3)\n"
       "   Valid sec models are: 2c | usm | any\n"
       "   Valid sec names are: community string (if sec model = 2c) | username\n"
       "   Valid sec levels are: noAuthNoPriv | authNoPriv | authPriv",
       OnTables<CommandTrapDestAddParam>},
      {"trapdest remove", "Remove a trap destination.", "trapdest remove <index>",
       OnTables<CommandTrapDestRemove>},
      {"trapdest removetarget", "Remove a trap target from the SNMP TargetAddr table.",
       "trapdest removetarget <name>", OnTables<CommandTrapDestRemoveTarget>},
      {"trapdest removeparam", "Remove a trap param from the SNMP TargetParams table.",
       "trapdest removeparam <name>", OnTables<CommandTrapDestRemoveParam>},
      {"trapdest addnotify", "Adds a notification entry to the SNMP NotifyTable.",
       "trapdest addnotify <name> <tag> <type>\n"
       "   Type can be \"trap\" or \"inform\".",
       OnTables<CommandTrapDestAddNotify>},
      {"trapdest removenotify", "Remove a notifcation entry from the SNMP NotifyTable.",
       "trapdest removenotify <name>", OnTables<CommandTrapDestRemoveNotify>},
      {"trapdest list", "List all trap destinations.", "trapdest list",
       OnTables<CommandTrapDestList>},
      {"trapdest flush", "Flush all trap/param entries not added via a script/config file.",
       "trapdest flush", OnTables<CommandTrapDestFlush>},
      {"trapdest set", "Change default values for various trap commands."},
      {"trapdest set retries", "Change default value for retries. This affects trap targets.",
       "trapdest set retries <value>\nMaximum value is 255.", CommandTrapDestSetRetries},
      {"trapdest set timeout", "Change default value for timeout. This affects trap targets.",
       "trapdest set timeout <value>\nvalue is in timeticks (1/100th sec)",
       CommandTrapDestSetTimeout},
  };
}

std::optional<CommandTable>& Registered() {
  return kwrt::Immortal<std::optional<CommandTable>, ITrapTable>();
}

}  // namespace

void TrapCommandsRegister() {
  const MibLock lock;
  Registered().emplace(TrapCommands());
}

void TrapCommandsDeregister() {
  const MibLock lock;
  Registered().reset();
}

}  // namespace velmora
