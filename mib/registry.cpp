#include "mib/registry.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "foundation/ini_file.h"
#include "mib/community_commands.h"
#include "mib/community_script.h"

namespace velmora {
namespace {

bool HasItsCallbacks(const SMibVarReg& row, int access) {
  if (access == KW_MIBACCESS_NOACCESS) return true;
  return row.get && row.getNext && (row.set || !IsWritable(access));
}

std::string JoinIdentifier(const char* prefix, const char* suffix) {
  std::string text;
  if (prefix) {
    if (*prefix != '.') text += '.';
    text += prefix;
  }
  if (suffix) {
    if (*suffix != '.' && !text.empty() && text.back() != '.') text += '.';
    text += suffix;
  }
  return text;
}

}  // namespace

CMib* mib = nullptr;

CMib::CMib()
    : template_(modules_.Insert(std::make_unique<CMibModule>(MIB_TEMPLATEMODULENAME))),
      log_callbacks_(master->GetIniFile().ValueOr("LogMib", false)),
      commands_(CommunityCommands(modules_)) {
  mib = this;
}

CMib::~CMib() { mib = nullptr; }

int CMib::RegisterModule(const char* prefix, std::span<const SMibVarReg> table,
                         std::string_view name) {
  CMibModule& module =
      modules_.Insert(std::make_unique<CMibModule>(name, template_, master->GetActiveSubAgent()));
  const auto insert = [&](const SMibVarReg& row) { return InsertVar(prefix, row, module); };
  if (table.empty() || !std::all_of(table.begin(), table.end(), insert)) {
    KWLog(KW_LOG_DEBUG, "failed to register %-20s (id= %d)", module.Name().c_str(), module.Id());
    DeregisterModule(module.Id());
    return 0;
  }
  KWLog(KW_LOG_DEBUG, "Registered MIB module %-20s (id=%2d, nvars=%2d)", module.Name().c_str(),
        module.Id(), static_cast<int>(table.size()));
  return module.Id();
}

bool CMib::InsertVar(const char* prefix, const SMibVarReg& row, CMibModule& module) {
  const int access = row.access == KW_MIBACCESS_INDEX ? master->GetForcedIndexAccess() : row.access;
  if (!HasItsCallbacks(row, access)) return false;

  auto object = std::make_unique<CMibVar>(CMibVar{&row, access, {}, &module});
  if (!object->oid.Set(JoinIdentifier(prefix, row.oid).c_str()) || object->oid.len == 0) {
    return false;
  }
  if (objects_.Insert(std::move(object))) {
    KWError(KW_LOG_INFO, L"Variable %s registered twice - first registration will be removed",
            RowName(row));
    KWLog(KW_LOG_DEBUG, "WARNING: overriding %s", RowName(row));
  }
  return true;
}

bool CMib::DeregisterModule(int id) {
  const CMibModule* module = modules_.Find(id);
  if (!module || module == &template_) return false;
  objects_.RemoveAllOf(*module);
  KWLog(KW_LOG_DEBUG, "Deregistered MIB module %-18s (id=%2d)", module->Name().c_str(), id);
  modules_.Remove(id);
  return true;
}

void CMib::DeregisterModulesOf(const CSubAgent& owner) {
  for (const CMibModule* module : modules_.All()) {
    if (module->Owner() == &owner) DeregisterModule(module->Id());
  }
}

const SMibVarReg* CMib::GetReg(const KW_OBJID_T& name) {
  const CMibVar* object = objects_.Covering(name);
  return object ? object->reg : nullptr;
}

bool CMib::AddInferiorCommunity(const CCommunityString& community, std::string_view module_name) {
  const std::vector<CMibModule*> chosen =
      module_name == kAllModules ? modules_.All() : std::vector{modules_.Find(module_name)};
  bool changed = false;
  for (CMibModule* module : chosen) {
    if (!module || module->CheckCommunity(community.text) >= community.access) continue;
    module->SetCommunity(community.text, community.access);
    changed = true;
  }
  return changed;
}

void CMib::SaveDefaultConfig(FILE* script) const {
  std::fputs(DefaultCommunityLines(template_).c_str(), script);
}

void CMib::SaveConfig(FILE* script) const {
  std::fputs(SpecificCommunityLines(modules_).c_str(), script);
}

}  // namespace velmora

int KWMibModuleRegister(const char* prefix, const SMibVarReg* table, int count,
                        const char* /*description*/, const char* name, const char* /*version*/) {
  if (!velmora::mib) return 0;
  const size_t rows = table && count > 0 ? count : 0;
  return velmora::mib->RegisterModule(prefix, {table, rows}, name ? name : "");
}

int KWMibModuleDeregister(int id) { return velmora::mib && velmora::mib->DeregisterModule(id); }

const SMibVarReg* KWMibGetReg(const KW_OBJID_T* oid) {
  return velmora::mib && oid ? velmora::mib->GetReg(*oid) : nullptr;
}
