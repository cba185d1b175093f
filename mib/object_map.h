#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include <velmora/mib.h>

#include "foundation/objid.h"

namespace velmora {

class CMibModule;

/// True for the access of an object that can be set, and of a community that may set it.
constexpr bool IsWritable(int access) {
  return access == KW_MIBACCESS_RWRITE || access == KW_MIBACCESS_RCREATE;
}

/// How the log refers to a row.
inline const char* RowName(const SMibVarReg& row) { return row.oid ? row.oid : ""; }

/// One registered object.
struct CMibVar {
  /// False for an object that was removed under an ObjectMap::Hold. Its row and module are gone.
  bool IsRegistered() const { return reg != nullptr; }

  const SMibVarReg* reg;
  /// The row's access, or for an index what the agent's settings make of it.
  int access;
  CObjid oid;
  CMibModule* module;
};

/// The registered objects, in the order of their identifiers.
class ObjectMap {
 public:
  /// A callback may remove any object, its own included. While a Hold exists, a removed object
  /// leaves the map at once but its record stays readable.
  class Hold {
   public:
    explicit Hold(ObjectMap& objects) : objects_(objects) { ++objects_.holds_; }
    ~Hold() {
      if (--objects_.holds_ == 0) objects_.removed_.clear();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    ObjectMap& objects_;
  };

  /// True when the object took the place of another.
  bool Insert(std::unique_ptr<CMibVar> object);
  void RemoveAllOf(const CMibModule& module);

  /// The last object at or before `name`, provided that `name` lies in it; or null.
  const CMibVar* Covering(const KW_OBJID_T& name);
  /// The first object whose identifier sorts after `name`, or null.
  const CMibVar* After(const KW_OBJID_T& name);
  /// The same for an object that is held, and quick when it is the one that was found last.
  const CMibVar* Next(const CMibVar& object);

 private:
  /// The arcs of the object that is filed under it.
  using Key = std::span<const unsigned>;
  struct Less {
    bool operator()(Key a, Key b) const { return ArcsBefore(a, b); }
  };
  struct Hash {
    size_t operator()(Key key) const;
  };
  struct Equal {
    bool operator()(Key a, Key b) const { return SameArcs(a, b); }
  };
  using Map = std::map<Key, std::unique_ptr<CMibVar>, Less>;

  void Seek(Key name);
  bool CursorIsAt(Key name) const;
  void MoveCursorTo(Map::iterator position);
  const CMibVar* Advance();
  Map::iterator Remove(Map::iterator position);

  Map map_;
  /// The same objects by their exact identifiers, and how many there are of each length.
  std::unordered_map<Key, Map::iterator, Hash, Equal> index_;
  std::array<size_t, KW_MAXOIDLEN + 1> lengths_{};
  /// The cursor lies between two neighbours: the object that was found last, or null at the very
  /// beginning, and the next one.
  const CMibVar* found_ = nullptr;
  Map::iterator next_ = map_.end();
  int holds_ = 0;
  std::vector<std::unique_ptr<CMibVar>> removed_;
};

}  // namespace velmora
