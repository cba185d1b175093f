#include "mib/object_map.h"

#include <iterator>
#include <string_view>
#include <utility>

namespace velmora {

bool ObjectMap::Insert(std::unique_ptr<CMibVar> object) {
  const Key key = Arcs(object->oid);
  auto position = map_.lower_bound(key);
  const bool taken = position != map_.end() && position->second->oid == object->oid;
  if (taken) position = Remove(position);
  index_.emplace(key, map_.emplace_hint(position, key, std::move(object)));
  ++lengths_[key.size()];
  return taken;
}

void ObjectMap::RemoveAllOf(const CMibModule& module) {
  for (auto position = map_.begin(); position != map_.end();) {
    position = position->second->module == &module ? Remove(position) : std::next(position);
  }
}

ObjectMap::Map::iterator ObjectMap::Remove(Map::iterator position) {
  index_.erase(position->first);
  --lengths_[position->first.size()];
  if (holds_ > 0) {
    CMibVar& object = *removed_.emplace_back(std::move(position->second));
    object.reg = nullptr;
    object.module = nullptr;
  }
  cursor_ = map_.end();
  return map_.erase(position);
}

const CMibVar* ObjectMap::Covering(const KW_OBJID_T& name) {
  const auto after = UpperBound(Arcs(name));
  if (after == map_.begin()) return nullptr;
  const CMibVar* object = std::prev(after)->second.get();
  return StartsWith(name, object->oid) ? object : nullptr;
}

const CMibVar* ObjectMap::After(const KW_OBJID_T& name) {
  return UpperBound(Arcs(name)) == map_.end() ? nullptr : (cursor_++)->second.get();
}

const CMibVar* ObjectMap::Next(const CMibVar& object) {
  if (cursor_ == map_.begin() || std::prev(cursor_)->second.get() != &object) {
    return After(object.oid);
  }
  return cursor_ == map_.end() ? nullptr : (cursor_++)->second.get();
}

size_t ObjectMap::Hash::operator()(Key key) const {
  return std::hash<std::string_view>()(
      {reinterpret_cast<const char*>(key.data()), key.size_bytes()});
}

bool ObjectMap::IsUpperBound(Map::iterator position, Key name) {
  return (position == map_.end() || Less()(name, position->first)) &&
         (position == map_.begin() || !Less()(name, std::prev(position)->first));
}

// In a large MIB a search from the root misses the cache at nearly every level, so two guesses come
// first. A walk asks for a name in the object of its last step, and most other requests
// for an object's identifier and an instance.
ObjectMap::Map::iterator ObjectMap::UpperBound(Key name) {
  if (IsUpperBound(cursor_, name)) return cursor_;
  for (size_t length = std::min<size_t>(name.size(), KW_MAXOIDLEN); length > 0; --length) {
    if (lengths_[length] == 0) continue;
    const auto object = index_.find(name.first(length));
    if (object != index_.end() && IsUpperBound(cursor_ = std::next(object->second), name)) {
      return cursor_;
    }
  }
  return cursor_ = map_.upper_bound(name);
}

}  // namespace velmora
