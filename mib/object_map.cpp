#include "mib/object_map.h"

#include <iterator>
#include <string_view>
#include <utility>

namespace velmora {

size_t ObjectMap::Hash::operator()(Key key) const {
  return std::hash<std::string_view>()(
      {reinterpret_cast<const char*>(key.data()), key.size_bytes()});
}

bool ObjectMap::Insert(std::unique_ptr<CMibVar> object) {
  const Key key = Arcs(object->oid);
  auto position = map_.lower_bound(key);
  const bool taken = position != map_.end() && position->second->oid == object->oid;
  if (taken) position = Remove(position);
  position = map_.emplace_hint(position, key, std::move(object));
  index_.emplace(key, position);
  ++lengths_[key.size()];
  MoveCursorTo(position);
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
  MoveCursorTo(map_.erase(position));
  return next_;
}

const CMibVar* ObjectMap::Covering(const KW_OBJID_T& name) {
  // A name under the object found last sorts after it, so one comparison with the next object
  // tells that the cursor is already in place.
  if (found_ && StartsWith(name, found_->oid) &&
      (next_ == map_.end() || Less()(Arcs(name), next_->first))) {
    return found_;
  }
  Seek(Arcs(name));
  return found_ && StartsWith(name, found_->oid) ? found_ : nullptr;
}

const CMibVar* ObjectMap::After(const KW_OBJID_T& name) {
  Seek(Arcs(name));
  return Advance();
}

const CMibVar* ObjectMap::Next(const CMibVar& object) {
  return found_ == &object ? Advance() : After(object.oid);
}

// Puts the cursor behind the last object at or before `name`. In a large MIB a search from the root
// misses the cache at nearly every level, so two guesses come first: a walk asks for a name in the
// object of its last step, and most other requests for an object's identifier and an instance.
void ObjectMap::Seek(Key name) {
  if (CursorIsAt(name)) return;
  for (size_t length = std::min<size_t>(name.size(), KW_MAXOIDLEN); length > 0; --length) {
    const auto object = lengths_[length] > 0 ? index_.find(name.first(length)) : index_.end();
    if (object == index_.end()) continue;
    next_ = object->second;
    Advance();
    if (CursorIsAt(name)) return;
  }
  MoveCursorTo(map_.upper_bound(name));
}

bool ObjectMap::CursorIsAt(Key name) const {
  return (next_ == map_.end() || Less()(name, next_->first)) &&
         (!found_ || !Less()(name, Arcs(found_->oid)));
}

void ObjectMap::MoveCursorTo(Map::iterator position) {
  found_ = position == map_.begin() ? nullptr : std::prev(position)->second.get();
  next_ = position;
}

const CMibVar* ObjectMap::Advance() {
  return next_ == map_.end() ? nullptr : found_ = (next_++)->second.get();
}

}  // namespace velmora
