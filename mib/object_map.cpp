#include "mib/object_map.h"

#include <iterator>
#include <utility>

namespace velmora {

bool ObjectMap::Insert(std::unique_ptr<CMibVar> object) {
  const Key key = Arcs(object->oid);
  auto position = map_.lower_bound(key);
  const bool taken = position != map_.end() && position->second->oid == object->oid;
  if (taken) position = Remove(position);
  map_.emplace_hint(position, key, std::move(object));
  return taken;
}

void ObjectMap::RemoveAllOf(const CMibModule& module) {
  for (auto position = map_.begin(); position != map_.end();) {
    position = position->second->module == &module ? Remove(position) : std::next(position);
  }
}

ObjectMap::Map::iterator ObjectMap::Remove(Map::iterator position) {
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
  const auto after = UpperBound(Arcs(name));
  return after == map_.end() ? nullptr : after->second.get();
}

// A walk asks for names in the object of its last step or in the next one, which spares it the
// search from the root.
ObjectMap::Map::iterator ObjectMap::UpperBound(Key name) {
  const Less less;
  const auto lies_before_cursor = [&] {
    return cursor_ == map_.end() || less(name, cursor_->first);
  };
  if (cursor_ != map_.begin() && !less(name, std::prev(cursor_)->first)) {
    if (lies_before_cursor()) return cursor_;
    ++cursor_;
    if (lies_before_cursor()) return cursor_;
  }
  cursor_ = map_.upper_bound(name);
  return cursor_;
}

}  // namespace velmora
