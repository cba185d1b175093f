#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include <velmora/values.h>

/// A KW_OBJID_T that owns its arcs, in lexicographic order.
class CObjid : public KW_OBJID_T {
 public:
  CObjid() : KW_OBJID_T{} {}
  CObjid(const KW_OBJID_T& other) : CObjid() { KWObjidCopy(this, &other); }
  CObjid(const CObjid& other) : CObjid(static_cast<const KW_OBJID_T&>(other)) {}
  CObjid(CObjid&& other) noexcept : CObjid() { std::swap<KW_OBJID_T>(*this, other); }
  ~CObjid() { KWObjidFree(this); }

  CObjid& operator=(const KW_OBJID_T& other) {
    KWObjidCopy(this, &other);
    return *this;
  }
  CObjid& operator=(const CObjid& other) {
    KWObjidCopy(this, &other);
    return *this;
  }

  /// False, and unchanged, when the text is no dotted identifier.
  bool Set(const char* text) { return KWObjidSetStr(this, text) != 0; }

  bool operator<(const CObjid& other) const { return KWObjidCompare(this, &other) < 0; }
  bool operator>(const CObjid& other) const { return KWObjidCompare(this, &other) > 0; }
  bool operator==(const CObjid& other) const { return KWObjidCompare(this, &other) == 0; }
};

namespace velmora {

inline std::span<const unsigned> Arcs(const KW_OBJID_T& oid) {
  return {oid.ids, static_cast<size_t>(oid.len)};
}

/// A plain loop, which for a dozen arcs that were just written is quicker than memcmp.
inline bool SameArcs(std::span<const unsigned> a, std::span<const unsigned> b) {
  return a.size() == b.size() && std::mismatch(a.begin(), a.end(), b.begin()).first == a.end();
}

/// Lexicographic order. Unlike std::lexicographical_compare it makes one comparison for each arc
/// that the two share, and a map of identifiers that share most of their arcs does little else.
inline bool ArcsBefore(std::span<const unsigned> a, std::span<const unsigned> b) {
  const size_t common = std::min(a.size(), b.size());
  const size_t differ = std::mismatch(a.begin(), a.begin() + common, b.begin()).first - a.begin();
  return differ < common ? a[differ] < b[differ] : a.size() < b.size();
}

/// True when `name` is `root` or lies under it.
inline bool StartsWith(const KW_OBJID_T& name, const KW_OBJID_T& root) {
  return name.len >= root.len && SameArcs(Arcs(name).first(root.len), Arcs(root));
}

/// ".1.3.6".
std::string ToText(std::span<const unsigned> arcs);

}  // namespace velmora
