#include <algorithm>
#include <utility>

#include <velmora/console.h>
#include <velmora/log.h>

#include "vacm/vacm.h"

namespace vacm {
namespace {

using snmp::SecLevel;
using snmp::SecModel;

std::string_view ViewName(std::string_view word) { return word == "none" ? "" : word; }

bool Applies(const AccessEntry& row, const KW_QUERY_CONTEXT_T& context) {
  const std::string_view name = context.contextName != nullptr ? context.contextName : "";
  const bool in_context =
      row.contextMatch == kExact ? name == row.contextPrefix : name.starts_with(row.contextPrefix);
  const bool in_model = row.securityModel == SecModel::kAny ||
                        row.securityModel == static_cast<SecModel>(context.securityModel);
  return in_context && in_model &&
         row.securityLevel <= static_cast<SecLevel>(context.securityLevel);
}

}  // namespace

AccessEntry::AccessEntry(std::string group_name, std::string context_prefix, SecModel model,
                         SecLevel level, VACM_CONTEXT_MATCH_T match, std::string_view read_view,
                         std::string_view write_view, std::string_view notify_view)
    : group(std::move(group_name)),
      contextPrefix(std::move(context_prefix)),
      securityModel(model),
      securityLevel(level),
      contextMatch(match),
      readView(ViewName(read_view)),
      writeView(ViewName(write_view)),
      notifyView(ViewName(notify_view)) {}

const AccessEntry* AccessGroup::GetAccessEntry(std::string_view group,
                                               const KW_QUERY_CONTEXT_T& context) const {
  const auto [first, last] = rows_.equal_range(group);
  if (first == last) return nullptr;

  const AccessEntry* candidate = nullptr;
  int candidates = 0;
  size_t longest_prefix = 0;
  SecLevel highest_level = SecLevel::kNoAuthNoPriv;
  for (auto position = first; position != last; ++position) {
    const AccessEntry& row = position->second;
    if (!Applies(row, context)) continue;
    candidate = &row;
    ++candidates;
    longest_prefix = std::max(longest_prefix, row.contextPrefix.size());
    highest_level = std::max(highest_level, row.securityLevel);
  }
  if (candidates == 1) return candidate;

  // Stricter than RFC 3415, which weighs these in turn: a row has to be best in every respect.
  for (auto position = first; position != last; ++position) {
    const AccessEntry& row = position->second;
    if (Applies(row, context) && row.securityModel != SecModel::kAny &&
        row.contextMatch == kExact && row.contextPrefix.size() == longest_prefix &&
        row.securityLevel >= highest_level) {
      return &row;
    }
  }
  KWLog(KW_LOG_DEBUG,
        "[VACM] Did not find any entries which passed all AccessGroup tests (group %s)",
        first->first.c_str());
  return nullptr;
}

AccessGroup::Rows::iterator AccessGroup::Position(std::string_view group,
                                                  std::string_view context_prefix, SecModel model,
                                                  SecLevel level) {
  const auto [first, last] = rows_.equal_range(group);
  const auto found = std::find_if(first, last, [&](const Rows::value_type& entry) {
    const AccessEntry& row = entry.second;
    return row.contextPrefix == context_prefix && row.securityModel == model &&
           row.securityLevel == level;
  });
  return found != last ? found : rows_.end();
}

bool AccessGroup::AddEntry(const std::string& group, const std::string& context_prefix,
                           SecModel model, SecLevel level, VACM_CONTEXT_MATCH_T match,
                           std::string_view read_view, std::string_view write_view,
                           std::string_view notify_view) {
  const auto lock = TablesLock();
  if (Find(group, context_prefix, model, level) != nullptr) return false;
  rows_.emplace(group, AccessEntry(group, context_prefix, model, level, match, read_view,
                                   write_view, notify_view));
  return true;
}

bool AccessGroup::RemoveEntry(std::string_view group, std::string_view context_prefix,
                              SecModel model, SecLevel level) {
  const auto lock = TablesLock();
  const auto found = Position(group, context_prefix, model, level);
  if (found == rows_.end()) return false;
  rows_.erase(found);
  return true;
}

AccessEntry* AccessGroup::Find(std::string_view group, std::string_view context_prefix,
                               SecModel model, SecLevel level) {
  const auto found = Position(group, context_prefix, model, level);
  return found != rows_.end() ? &found->second : nullptr;
}

bool AccessGroup::AllEntries(std::list<const AccessEntry*>& entries) const {
  for (const auto& [group, row] : rows_) entries.push_back(&row);
  return !entries.empty();
}

void AccessGroup::List() const {
  KWConsolePrint("\n                           AccessTable\n");
  KWConsolePrint(
      "\n     GROUP          MODEL LEVEL         READ VIEW     WRITE VIEW    NOTIFY VIEW");
  KWConsolePrint(
      "\n     -----          ----- -----         ---------     ----------    -----------\n");
  for (const auto& [group, row] : rows_) {
    KWConsolePrint("     %-14s %-5s %-13s %-13s %-13s %s\n", group.c_str(),
                   snmp::TranslateSecModel(row.securityModel),
                   snmp::TranslateSecLevel(row.securityLevel), row.readView.c_str(),
                   row.writeView.c_str(), row.notifyView.c_str());
  }
  KWConsolePrint("\n");
}

}  // namespace vacm
