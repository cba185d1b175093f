#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <utility>

namespace velmora {

/// A map for what traffic leaves behind: when it is full, the oldest item makes room for a new one.
template <typename Key, typename Value, size_t Capacity>
class BoundedMap {
 public:
  Value* Find(const Key& key) {
    const auto found = index_.find(key);
    return found != index_.end() ? &found->second->second : nullptr;
  }

  /// The key's value, which is `initial` when the key is new.
  Value& FindOrAdd(const Key& key, const Value& initial) {
    if (Value* const value = Find(key)) return *value;
    if (items_.size() == Capacity) EraseOldest();
    index_[key] = items_.emplace(items_.end(), key, initial);
    return items_.back().second;
  }

  void Erase(const Key& key) {
    if (const auto node = index_.extract(key)) items_.erase(node.mapped());
  }

  template <typename Predicate>
  void EraseOldestWhile(Predicate matches) {
    while (!items_.empty() && matches(items_.front().second)) EraseOldest();
  }

  template <typename Visitor>
  void ForEach(Visitor visit) {
    for (auto& item : items_) visit(item.second);
  }

 private:
  using Items = std::list<std::pair<Key, Value>>;

  void EraseOldest() {
    index_.erase(items_.front().first);
    items_.pop_front();
  }

  Items items_;  // The oldest first.
  std::map<Key, typename Items::iterator> index_;
};

}  // namespace velmora
