// The `vacm` console commands.

#include <optional>
#include <vector>

#include <velmora/console.h>

#include "console/command_table.h"
#include "platform/runtime/immortal.h"
#include "vacm/vacm.h"

namespace vacm {
namespace {

using snmp::SecLevel;
using snmp::SecModel;
using velmora::Words;

/// The tables, for as long as the commands are registered.
VACM* vacmModule = nullptr;

/// Prints why a command is refused; the result has the console add the syntax.
KW_PRINTF(1, 2) bool Refuse(const char* format, ...) {
  va_list args;
  va_start(args, format);
  KWConsoleVPrint(format, args);
  va_end(args);
  return false;
}

bool RefuseModel(const std::string& word) {
  return Refuse("sec model %s is invalid\n", word.c_str());
}

bool ReadModel(const std::string& word, SecModel& model) {
  return snmp::ParseSecModel(word, model) || RefuseModel(word);
}

/// A row for a community-based model would never be consulted.
bool ReadSupportedModel(const std::string& word, SecModel& model) {
  if (!ReadModel(word, model)) return false;
  return model == SecModel::kAny || model == SecModel::kUsm ||
         Refuse("sec model %s is unsupported\n", word.c_str());
}

bool ReadLevel(const std::string& word, SecLevel& level) {
  return snmp::ParseSecLevel(word, level) || Refuse("sec level %s is invalid\n", word.c_str());
}

bool CommandAddGroup(const Words& words) {
  SecModel model{};
  if (words.size() != 3 || !ReadSupportedModel(words[2], model)) return false;
  if (model == SecModel::kAny) return RefuseModel(words[2]);
  return vacmModule->groups.AddTuple(words[0], words[1], model) ||
         Refuse("group mapping already exists for that security model\n");
}

bool CommandRemoveGroup(const Words& words) {
  SecModel model{};
  if (words.size() != 3 || !ReadModel(words[2], model)) return false;
  return vacmModule->groups.RemoveTuple(words[0], words[1], model) ||
         Refuse("group mapping does not exists for that security model\n");
}

bool CommandAddEntry(const Words& words) {
  SecModel model{};
  SecLevel level{};
  if (words.size() != 6 || !ReadSupportedModel(words[1], model) || !ReadLevel(words[2], level)) {
    return false;
  }
  if (model == SecModel::kAny && level != SecLevel::kNoAuthNoPriv) {
    return Refuse("sec level %s is invalid for model %s, use noAuthNoPriv instead\n",
                  words[2].c_str(), words[1].c_str());
  }
  const std::string& group = words[0];
  if (!vacmModule->groups.FindGroup(group, model, nullptr)) {
    return Refuse("group %s does not exist for model %s\n", group.c_str(), words[1].c_str());
  }
  return vacmModule->access.AddEntry(group, "", model, level, kExact, words[3], words[4],
                                     words[5]) ||
         Refuse("entry already exists\n");
}

bool CommandRemoveEntry(const Words& words) {
  SecModel model{};
  SecLevel level{};
  if (words.size() != 3 || !ReadModel(words[1], model) || !ReadLevel(words[2], level)) return false;
  return vacmModule->access.RemoveEntry(words[0], "", model, level) ||
         Refuse("entry does not exist");
}

bool CommandAddView(const Words& words) {
  if (words.size() < 3) return false;
  snmp::ObjectId subtree;
  if (!subtree.Set(words[1])) return Refuse("subtree contains invalid characters");
  const std::string& type = words[2];
  if (type != "included" && type != "excluded") {
    return Refuse("type %s is invalid (try \"included\" or \"excluded\"\n", type.c_str());
  }
  snmp::ObjectId mask;
  if (words.size() == 4 && !MibViewGroup::GetMask(words[3], mask)) {
    return Refuse("invalid mask. use hexidecimal numbers - max length 4\n");
  }
  return vacmModule->views.AddView(words[0], subtree, mask,
                                   type == "included" ? kIncluded : kExcluded) ||
         Refuse("entry already exists\n");
}

bool CommandRemoveView(const Words& words) {
  if (words.size() != 2) return false;
  snmp::ObjectId subtree;
  return (subtree.Set(words[1]) && vacmModule->views.RemoveView(words[0], subtree)) ||
         Refuse("entry does not exist\n");
}

bool CommandList(const Words& /*words*/) {
  vacmModule->groups.List();
  vacmModule->views.List();
  vacmModule->access.List();
  return true;
}

std::vector<velmora::Command> Commands() {
  static constexpr char kContext[] = "snmpv3";
  return {
      {"vacm", "Manipulate SNMPv3 view-based access control settings.", "", nullptr, kContext},
      {"vacm add", "Add a new group, access entry or mib view.", "vacm add <group | entry | view>",
       nullptr, kContext},
      {"vacm add group", "Add a new group mapping to the SecurityToGroup table.",
       "vacm add group <groupname> <sec name> <sec model>\n"
       "sec model can be: usm (for SNMPv3)",
       CommandAddGroup, kContext},
      {"vacm add entry", "Add a new access entry to the AccessTable.",
       "vacm add entry <group> <sec model> <sec level> <read view> <write view> <notify view>\n"
       "group must already exist in the SecurityToGroup table\n"
       "sec model can be: any, usm (for SNMPv3)\n"
       "sec level can be: authPriv, authNoPriv or noAuthNoPriv\n"
       "read view, write view and notify view identify rows in the\n"
       "viewTreeFamilyTable. Use \"none\" to signify this entry\n"
       "does not have a corresponding view",
       CommandAddEntry, kContext},
      {"vacm add view", "Add a new mib view to the ViewTreeFamilyTable.",
       "vacm add view <name> <subtree> <type> [mask]\n"
       "subtree is the MIB subtree this view is relevant to\n"
       "type can be: included (oids contained within this view are\n"
       "included) or excluded\n"
       "mask is the bitmask used in conjunction with the subtree\n"
       "oid to define a set of views\n"
       "mask is entered as a hexidecimal number\n"
       "leaving mask blank will force all sub-oids to match the subtree\n"
       "eg: vacm add view my_view .1.3.6.1.2.1.2.2.1.0.4 included FFB0",
       CommandAddView, kContext},
      {"vacm remove", "Remove an existing group, access entry or mib view.",
       "vacm erase <group | entry | mibview>", nullptr, kContext},
      {"vacm remove group", "Remove a <sec name, sec mode> to group mapping.",
       "vacm remove group <group> <sec name> <sec model>", CommandRemoveGroup, kContext},
      {"vacm remove entry", "Remove an existing access entry.",
       "vacm erase entry <group> <sec model> <sec level>", CommandRemoveEntry, kContext},
      {"vacm remove view", "remove an existing mib view", "vacm remove view <name> <subtree>",
       CommandRemoveView, kContext},
      {"vacm list", "List current VACM tables and their contents.", "vacm list", CommandList,
       kContext},
  };
}

auto& Registered() { return kwrt::Immortal<std::optional<velmora::CommandTable>, VACM>(); }

}  // namespace

void Init() {
  vacmModule = VACM::Instance();
  Registered().emplace(Commands());
}

void Cleanup() {
  Registered().reset();
  vacmModule = nullptr;
  VACM::Destroy();
}

}  // namespace vacm
