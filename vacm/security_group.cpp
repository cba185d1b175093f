/*
 * Keeps the table that assigns each security name to one group, and answers lookups by name or by
 * group. Calls that take a security model check it first, and only the search by group also lets
 * kAny through. Adding and removing take the TablesLock themselves; the lookups take no lock, so
 * they can run inside a decision that already holds it.
 */
#include <algorithm>

#include <velmora/console.h>
#include <velmora/log.h>

#include "vacm/vacm.h"

namespace vacm {
namespace {

using snmp::SecModel;

int Number(SecModel model) { return static_cast<int>(model); }

/// Logs why not.
bool HasGroups(SecModel model) {
  if (model == SecModel::kUsm) return true;
  if (model >= SecModel::kAny && model < SecModel::kUsm) {
    KWLog(KW_LOG_WARNING, "[VACM] Unsupported security model %i\n", Number(model));
  } else {
    KWLog(KW_LOG_WARNING, "[VACM] Unknown security model %i\n", Number(model));
  }
  return false;
}

}  // namespace

// The result points into the table, so it is good only until that row is removed.
const std::string* SecurityGroup::GroupName(SecModel model, std::string_view name) const {
  if (!HasGroups(model)) return nullptr;
  if (const auto found = groups_.find(name); found != groups_.end()) return &found->second;
  KWLog(KW_LOG_DEBUG, "[VACM] Could not find a group for tuple <%i, %s>", Number(model),
        std::string(name).c_str());
  return nullptr;
}

bool SecurityGroup::GroupName(std::string& group, SecModel model, std::string_view name) const {
  const std::string* found = GroupName(model, name);
  if (found != nullptr) group = *found;
  return found != nullptr;
}

bool SecurityGroup::AddTuple(const std::string& group, const std::string& name, SecModel model) {
  if (!HasGroups(model)) return false;
  const auto lock = TablesLock();
  // The name alone is the key: a user already in group A is refused for group B and stays in A
  // until RemoveTuple takes the row out.
  if (groups_.try_emplace(name, group).second) return true;
  KWLog(KW_LOG_DEBUG, "[VACM] An entry for <%i, %s> in %s already exists", Number(model),
        name.c_str(), group.c_str());
  return false;
}

bool SecurityGroup::RemoveTuple(const std::string& group, const std::string& name, SecModel model) {
  if (!HasGroups(model)) return false;
  const auto lock = TablesLock();
  const auto found = groups_.find(name);
  if (found == groups_.end()) {
    KWLog(KW_LOG_DEBUG, "[VACM] An entry for <%i, %s> in %s does not exist", Number(model),
          name.c_str(), group.c_str());
    return false;
  }
  // The caller must name the group that the row holds; otherwise the row stays.
  if (found->second != group) {
    KWLog(KW_LOG_DEBUG, "[VACM] Group %s does not exist", group.c_str());
    return false;
  }
  groups_.erase(found);
  return true;
}

bool SecurityGroup::FindGroup(std::string_view group, SecModel model, std::string* name) const {
  if (model != SecModel::kAny && !HasGroups(model)) return false;
  // Rows are keyed by name, so a search by group walks them all and stops at the first member.
  const auto found = std::find_if(groups_.begin(), groups_.end(),
                                  [&](const auto& row) { return row.second == group; });
  if (found == groups_.end()) return false;
  if (name != nullptr) *name = found->first;
  return true;
}

// Hands out the live table, not a copy; the null pointers say that the other two models have none.
bool SecurityGroup::GetData(const Map*& v1, const Map*& v2c, const Map*& usm) const {
  v1 = nullptr;
  v2c = nullptr;
  usm = &groups_;
  return true;
}

void SecurityGroup::List() const {
  KWConsolePrint("\n                           SecurityToGroup\n");
  KWConsolePrint("\n     GROUP                SEC NAME             SEC MODEL");
  KWConsolePrint("\n     -----                --------             ---------\n");
  for (const auto& [name, group] : groups_) {
    // The model is fixed text because AddTuple lets no other model in.
    KWConsolePrint("     %-20s %-20s %s\n", group.c_str(), name.c_str(), "usm");
  }
}

}  // namespace vacm
