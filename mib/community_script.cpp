#include "mib/community_script.h"

#include <map>
#include <string_view>

#include <velmora/log.h>
#include <velmora/values.h>

#include "console/quoting.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

const char* AccessWord(int access) {
  switch (access) {
    case KW_MIBACCESS_RONLY:
      return "RO";
    case KW_MIBACCESS_RWRITE:
      return "RW";
    case KW_MIBACCESS_RCREATE:
      return "RC";
    default:
      return "";
  }
}

std::string GenerateCommunityCmd(const char* verb, std::string_view module,
                                 const CCommunityString& community) {
  return kwrt::Format("community %s %s %s %s\n", verb, QuoteWordIfNeeded(module).c_str(),
                      QuoteWord(community.text).c_str(), AccessWord(community.access));
}

/// The lines that turn the communities of `from` into those of `to`, which they call `name`.
std::string Differences(const CMibModule& from, const CMibModule& to, std::string_view name) {
  std::string lines;
  for (const CCommunityString& community : to.CommunityList()) {
    if (community.access != from.CheckCommunity(community.text)) {
      lines += GenerateCommunityCmd("set", name, community);
    }
  }
  for (const CCommunityString& community : from.CommunityList()) {
    if (!to.FindCommunity(community.text)) lines += GenerateCommunityCmd("remove", name, community);
  }
  if (!lines.empty()) lines += '\n';
  return lines;
}

}  // namespace

std::string DefaultCommunityLines(const CMibModule& pattern) {
  std::string lines = "# Default Community Assignment(s)\n";
  for (const CCommunityString& community : pattern.CommunityList()) {
    lines += GenerateCommunityCmd("set", pattern.Name(), community);
  }
  return lines + '\n';
}

std::string SpecificCommunityLines(const CMibModuleList& modules) {
  // Ids change with every cycle, so a line has only the name to go by. In the next cycle that will
  // mean the last module registered under it.
  std::map<std::string_view, const CMibModule*> meant_by;
  for (const CMibModule* module : modules.All()) meant_by[module->Name()] = module;

  std::string lines = "# Specific Community Assignments\n";
  const CMibModule* pattern = modules.Find(CMibModule::kTemplateId);
  const CMibModule* start = pattern;
  // The lines of a module that is called "all" reach every module. They go first, and the others,
  // the template among them, are set right from there.
  if (const auto all = meant_by.find(kAllModules); all != meant_by.end()) {
    lines += Differences(*start, *all->second, kAllModules);
    start = all->second;
  }

  for (const CMibModule* module : modules.All()) {
    if (meant_by[module->Name()] == module) {
      lines += Differences(*start, *module, module->Name());
    } else if (module == pattern) {
      lines += Differences(*start, *module, std::to_string(module->Id()));
    } else if (!Differences(*start, *module, module->Name()).empty()) {
      KWLog(KW_LOG_WARNING,
            "Communities of MIB module %s (id=%d) not saved: its name is not unique",
            module->Name().c_str(), module->Id());
    }
  }
  return lines + '\n';
}

}  // namespace velmora
