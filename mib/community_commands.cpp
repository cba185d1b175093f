#include "mib/community_commands.h"

#include <string>

#include <velmora/console.h>
#include <velmora/values.h>

#include "platform/runtime/text.h"

namespace velmora {
namespace {

/// The modules that a word stands for: "all", a name, or else an id.
std::vector<CMibModule*> Select(const CMibModuleList& modules, std::string_view word) {
  if (word == kAllModules) return modules.All();
  CMibModule* module = modules.Find(word);
  if (!module) module = modules.Find(kwrt::LeadingInt(word).value_or(0));
  if (!module) return {};
  return {module};
}

/// Runs a command whose words are a module and a community on each module that it names.
template <typename Change>
bool ChangeModules(const CMibModuleList& modules, const Words& words, Change change) {
  if (words.size() < 2) return false;
  const std::vector<CMibModule*> selected = Select(modules, words[0]);
  if (selected.empty()) KWConsolePrint("Module not found\n");
  for (CMibModule* module : selected) change(*module, words[1]);
  return true;
}

int AccessAskedFor(const Words& words) {
  return words.size() > 2 ? KWParseMibAccess(words[2].c_str()) : KW_MIBACCESS_RONLY;
}

bool CommandCommunitySet(const CMibModuleList& modules, const Words& words) {
  return ChangeModules(modules, words, [&](CMibModule& module, const std::string& community) {
    module.SetCommunity(community, AccessAskedFor(words));
    KWConsolePrint("Community \"%s\" set for %s\n", community.c_str(), module.Name().c_str());
  });
}

bool CommandCommunityAdd(const CMibModuleList& modules, const Words& words) {
  return ChangeModules(modules, words, [&](CMibModule& module, const std::string& community) {
    module.AddCommunity(community, AccessAskedFor(words));
    KWConsolePrint("Community \"%s\" added to %s\n", community.c_str(), module.Name().c_str());
  });
}

bool CommandCommunityRemove(const CMibModuleList& modules, const Words& words) {
  return ChangeModules(modules, words, [](CMibModule& module, const std::string& community) {
    KWConsolePrint(module.RemoveCommunity(community) ? "%s: removed\n" : "%s: ignored\n",
                   module.Name().c_str());
  });
}

const char* ListedAccess(int access) {
  switch (access) {
    case KW_MIBACCESS_INVALID:
      return "(INVALID)\n";
    case KW_MIBACCESS_NOACCESS:
      return "(NOACCESS)\n";
    case KW_MIBACCESS_RONLY:
      return "(RO)\n";
    case KW_MIBACCESS_RWRITE:
      return "(RW)\n";
    case KW_MIBACCESS_RCREATE:
      return "(RC)\n";
    default:
      return "";
  }
}

void PrintCommunities(const CMibModule& module) {
  KWConsolePrint("\t%-5d%-25s", module.Id(), module.Name().c_str());
  for (const CCommunityString& community : module.CommunityList()) {
    if (&community != &module.CommunityList().front()) KWConsolePrint("\t%30s", "");
    KWConsolePrint("%-20s%s", community.text.c_str(), ListedAccess(community.access));
  }
  KWConsolePrint("\n");
}

bool CommandCommunityList(const CMibModuleList& modules, const Words& words) {
  const std::vector<CMibModule*> selected =
      words.empty() ? modules.All() : Select(modules, words[0]);
  if (selected.empty()) {
    KWConsolePrint("Cannot find module\n");
    return true;
  }
  KWConsolePrint("\n\tID   MODULE                   COMMUNITY           ACCESS");
  KWConsolePrint("\n\t--   ------                   ---------           -----\n");
  for (const CMibModule* module : selected) PrintCommunities(*module);
  return true;
}

bool CommandModuleList(const CMibModuleList& modules, const Words& /*words*/) {
  KWConsolePrint("\n\tINDEX   MODULE NAME");
  KWConsolePrint("\n\t-----   -----------\n");
  for (const CMibModule* module : modules.All()) {
    KWConsolePrint("\t%-5d   %s\n", module->Id(), module->Name().c_str());
  }
  KWConsolePrint("\n");
  return true;
}

}  // namespace

std::vector<Command> CommunityCommands(const CMibModuleList& modules) {
  const auto on_modules = [&modules](bool (*handler)(const CMibModuleList&, const Words&)) {
    return [&modules, handler](const Words& words) { return handler(modules, words); };
  };
  return {
      {"community", "Manipulate community strings."},
      {"community set", "Set a community string.",
       "community set {<module> | <module_id> | all} <community> [ro | rw | rc]",
       on_modules(CommandCommunitySet)},
      {"community add", "Add a community string.",
       "community add {<module> | <module_id> |all} <community> [ro | rw | rc]",
       on_modules(CommandCommunityAdd)},
      {"community remove", "Remove a community string.",
       "community remove {<module> | <module_id> | all} <community>",
       on_modules(CommandCommunityRemove)},
      {"module", "Manipulate modules."},
      {"community list", "List community string(s).",
       "community list {<module> | <module_id> | all}", on_modules(CommandCommunityList)},
      {"module list", "List MIB modules.", "module list", on_modules(CommandModuleList)},
  };
}

}  // namespace velmora
