#include "mib/mib_module.h"

#include <algorithm>
#include <utility>

#include <velmora/values.h>

namespace velmora {

int CMibModule::next_id_ = 1;

CMibModule::CMibModule(std::string_view name) : id_(kTemplateId), name_(name) {}

CMibModule::CMibModule(std::string_view name, const CMibModule& pattern, CSubAgent* owner)
    : id_(next_id_++), name_(name), communities_(pattern.communities_), owner_(owner) {}

const CCommunityString* CMibModule::FindCommunity(std::string_view text) const {
  for (const CCommunityString& community : communities_) {
    if (community.text == text) return &community;
  }
  return nullptr;
}

int CMibModule::CheckCommunity(std::string_view text) const {
  const CCommunityString* community = FindCommunity(text);
  return community ? community->access : KW_MIBACCESS_INVALID;
}

int CMibModule::CheckCommunity(const char* text) const {
  // A held text with a NUL in it is longer than any that it could match here.
  const auto same = [text](const std::string& held) {
    const char* next = text;
    for (const char c : held) {
      if (*next == '\0' || *next++ != c) return false;
    }
    return *next == '\0';
  };
  const auto community = std::ranges::find_if(communities_, same, &CCommunityString::text);
  return community != communities_.end() ? community->access : KW_MIBACCESS_INVALID;
}

void CMibModule::SetCommunity(std::string_view text, int access) {
  for (CCommunityString& community : communities_) {
    if (community.text != text) continue;
    community.access = access;
    return;
  }
  communities_.push_back({std::string(text), access});
}

void CMibModule::AddCommunity(std::string_view text, int access) {
  SetCommunity(text, std::max(access, CheckCommunity(text)));
}

bool CMibModule::RemoveCommunity(std::string_view text) {
  return std::erase_if(communities_, [&](const auto& held) { return held.text == text; }) > 0;
}

CMibModule& CMibModuleList::Insert(std::unique_ptr<CMibModule> module) {
  CMibModule& inserted = *module;
  by_id_[inserted.Id()] = std::move(module);
  by_name_[inserted.Name()] = &inserted;
  return inserted;
}

void CMibModuleList::Remove(int id) {
  const auto found = by_id_.find(id);
  if (found == by_id_.end()) return;
  by_name_.erase(found->second->Name());
  by_id_.erase(found);
}

CMibModule* CMibModuleList::Find(int id) const {
  const auto found = by_id_.find(id);
  return found == by_id_.end() ? nullptr : found->second.get();
}

CMibModule* CMibModuleList::Find(std::string_view name) const {
  const auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : found->second;
}

std::vector<CMibModule*> CMibModuleList::All() const {
  std::vector<CMibModule*> modules;
  modules.reserve(by_id_.size());
  for (const auto& [id, module] : by_id_) modules.push_back(module.get());
  return modules;
}

}  // namespace velmora
