#include "traps/trap_table.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string_view>

#include <velmora/log.h>
#include <velmora/notify.h>

namespace velmora {

template <typename Predicate>
bool CTrapTable::EraseTargetsIf(Predicate doomed) {
  std::set<vok::IpEndpoint> connections;
  std::unique_lock lock(mutex_);
  const size_t erased = std::erase_if(targets_, [&](const auto& entry) {
    const TrapTarget& row = *entry.second;
    if (!doomed(row)) return false;
    if (row.UsesTcp()) connections.insert(row.Endpoint());
    return true;
  });
  lock.unlock();

  for (const vok::IpEndpoint& endpoint : connections) {
    if (ITrapRouter* router = KWSnmpGetTrapRouter()) router->Remove(endpoint);
  }
  return erased != 0;
}

template <typename Predicate>
bool CTrapTable::EraseParamsIf(Predicate doomed) {
  const std::lock_guard lock(mutex_);
  for (const Rows* rows : {&targets_, &destinations_}) {
    for (const auto& [key, row] : *rows) {
      if (row->params && doomed(*row->params)) row->params = nullptr;
    }
  }
  return std::erase_if(params_, [&](const auto& entry) { return doomed(*entry.second); }) != 0;
}

bool CTrapTable::Add(TrapTarget* row) {
  if (!row) return false;
  const std::lock_guard lock(mutex_);
  if (row->index != 0) {
    if (Find(row->index)) return false;
    destinations_.emplace(row->community, row);
    return true;
  }

  if (row->paramsName.empty() || row->tags.empty() || Find(row->name)) return false;
  targets_.emplace(row->tags.front(), row);
  for (size_t i = 1; i < row->tags.size(); ++i) {
    targets_.emplace(row->tags[i], std::make_unique<TrapTarget>(*row));
  }
  return true;
}

bool CTrapTable::Add(TrapParams* row) {
  const std::lock_guard lock(mutex_);
  return row && params_.try_emplace(row->name, row).second;
}

bool CTrapTable::InsertRmonTarget(TrapTarget* row) {
  if (!row) return false;
  const std::lock_guard lock(mutex_);
  const auto [first, last] = destinations_.equal_range(row->community);
  const bool exists = std::any_of(first, last, [row](const auto& entry) {
    const TrapTarget& other = *entry.second;
    return other.address == row->address && other.port == row->port &&
           other.EffectiveVersion() == row->EffectiveVersion();
  });
  if (exists) return false;
  row->index = LowestFreeIndex(*this);
  return Add(row);
}

void CTrapTable::GetParam(TrapTarget& row, TrapTargetList& list) {
  const auto found = params_.find(row.paramsName);
  if (found == params_.end()) {
    KWLog(KW_LOG_DEBUG,
          "Target %s specifies a param index of %s, but this row does not exist in the "
          "TargetParams table",
          row.name.c_str(), row.paramsName.c_str());
    return;
  }
  row.params = found->second.get();
  list.push_back(&row);
}

bool CTrapTable::GetTargets(const std::string& tag, TrapTargetList& list) {
  for (auto [entry, last] = targets_.equal_range(tag); entry != last; ++entry) {
    GetParam(*entry->second, list);
  }
  return !list.empty();
}

bool CTrapTable::GetRmonTargets(const std::string& community, TrapTargetList& list) {
  for (auto [entry, last] = destinations_.equal_range(community); entry != last; ++entry) {
    list.push_back(entry->second.get());
  }
  return !list.empty();
}

bool CTrapTable::GetAllTargets(TrapTargetList& list) {
  for (const auto& [tag, row] : targets_) {
    if (tag.find(FAIL_STR) == std::string::npos) GetParam(*row, list);
  }
  for (const auto& [community, row] : destinations_) list.push_back(row.get());
  return !list.empty();
}

bool CTrapTable::AllTargets(TrapTargetList& list) const {
  std::set<std::string_view> listed;
  for (const TrapTarget* row : list) listed.insert(row->name);
  for (const auto& [tag, row] : targets_) {
    if (listed.insert(row->name).second) list.push_back(row.get());
  }
  for (const auto& [community, row] : destinations_) list.push_back(row.get());
  return !list.empty();
}

bool CTrapTable::AllParams(TrapParamsList& list) const {
  for (const auto& [name, row] : params_) list.push_back(row.get());
  return !list.empty();
}

// Both take a copy of the name, which may be the very row's that goes.
bool CTrapTable::EraseTarget(const std::string& name) {
  return EraseTargetsIf([name](const TrapTarget& row) { return row.name == name; });
}

bool CTrapTable::EraseParam(const std::string& name) {
  return EraseParamsIf([name](const TrapParams& row) { return row.name == name; });
}

const TrapTarget* CTrapTable::Find(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto found = std::find_if(targets_.rbegin(), targets_.rend(),
                                  [&](const auto& entry) { return entry.second->name == name; });
  return found == targets_.rend() ? nullptr : found->second.get();
}

const TrapParams* CTrapTable::FindParam(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto found = params_.find(name);
  return found == params_.end() ? nullptr : found->second.get();
}

void CTrapTable::Flush() {
  const std::lock_guard lock(mutex_);
  std::erase_if(destinations_, [](const auto& entry) { return entry.second->dynamic; });
  EraseTargetsIf([](const TrapTarget& row) { return row.dynamic; });
  EraseParamsIf([](const TrapParams& row) { return row.dynamic; });
}

CTrapTable::Rows::const_iterator CTrapTable::FindDestination(uint32_t index) const {
  return std::find_if(destinations_.begin(), destinations_.end(),
                      [index](const auto& entry) { return entry.second->index == index; });
}

const TrapTarget* CTrapTable::Find(uint32_t index) const {
  const auto found = FindDestination(index);
  return found == destinations_.end() ? nullptr : found->second.get();
}

bool CTrapTable::Erase(uint32_t index) {
  const std::lock_guard lock(mutex_);
  const auto found = FindDestination(index);
  if (found == destinations_.end()) return false;
  destinations_.erase(found);
  return true;
}

uint32_t LowestFreeIndex(const ITrapTable& table) {
  uint32_t index = 1;
  while (table.Find(index)) ++index;
  return index;
}

}  // namespace velmora
