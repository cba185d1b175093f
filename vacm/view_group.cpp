/*
 * Stores views as families of subtrees, several rows to a name, and finds the row that governs an
 * object. A lookup tests each row of the view against the object through the row's mask and keeps
 * the most specific match, whose type then tells included from excluded. Masks are held as one arc
 * per bit and turned to and from hex text here. Adding and removing lock the tables; the other
 * methods do not.
 */
#include <algorithm>

#include <velmora/console.h>

#include "platform/runtime/text.h"
#include "vacm/vacm.h"

namespace vacm {
namespace {

using snmp::ObjectId;

constexpr size_t kBitsPerDigit = 4;
constexpr size_t kMaxMaskDigits = 4;

bool Matches(const MibViewEntry& row, const ObjectId& oid) {
  const auto subtree = row.subtree.Arcs();
  const auto mask = row.mask.Arcs();
  const auto arcs = oid.Arcs();
  if (arcs.size() < subtree.size()) return false;
  for (size_t i = 0; i < subtree.size(); ++i) {
    if (arcs[i] != subtree[i] && (i >= mask.size() || mask[i] != 0)) return false;
  }
  return true;
}

/// RFC 3415, vacmViewTreeFamilyTable.
bool TakesPrecedence(const ObjectId& subtree, const ObjectId& other) {
  return subtree.Length() != other.Length() ? subtree.Length() > other.Length() : subtree > other;
}

std::string SubtreeColumn(const ObjectId& subtree) {
  constexpr size_t kWidth = 26;
  const std::string text = subtree.Text();
  return text.size() <= kWidth ? text : text.substr(0, kWidth - 2) + "..";
}

}  // namespace

bool MibViewGroup::GetView(const MibViewEntry*& entry, std::string_view name,
                           const ObjectId& oid) const {
  entry = nullptr;
  const auto [first, last] = rows_.equal_range(name);
  for (auto position = first; position != last; ++position) {
    const MibViewEntry& row = position->second;
    if (Matches(row, oid) && (entry == nullptr || TakesPrecedence(row.subtree, entry->subtree))) {
      entry = &row;
    }
  }
  return entry != nullptr;
}

MibViewGroup::Rows::const_iterator MibViewGroup::Position(std::string_view name,
                                                          const ObjectId& subtree) const {
  const auto [first, last] = rows_.equal_range(name);
  const auto found = std::find_if(
      first, last, [&](const Rows::value_type& entry) { return entry.second.subtree == subtree; });
  // The end of a name's range may be another view's row, so a miss is turned into the end of the
  // table, which callers test for.
  return found != last ? found : rows_.end();
}

bool MibViewGroup::AddView(const std::string& name, const ObjectId& subtree, const ObjectId& mask,
                           VACM_VIEW_TYPE_T type) {
  const auto lock = TablesLock();
  // Name and subtree identify a row; a new mask or type for the same pair is refused until the old
  // row is removed.
  if (Find(name, subtree) != nullptr) return false;
  rows_.emplace(name, MibViewEntry{name, subtree, mask, type});
  return true;
}

bool MibViewGroup::RemoveView(std::string_view name, const ObjectId& subtree) {
  const auto lock = TablesLock();
  const auto found = Position(name, subtree);
  if (found == rows_.end()) return false;
  // Erasing by position drops this one row; erasing by name would drop the whole view.
  rows_.erase(found);
  return true;
}

const MibViewEntry* MibViewGroup::Find(std::string_view name, const ObjectId& subtree) const {
  const auto found = Position(name, subtree);
  return found != rows_.end() ? &found->second : nullptr;
}

bool MibViewGroup::AllEntries(std::list<const MibViewEntry*>& entries) const {
  for (const auto& [name, row] : rows_) entries.push_back(&row);
  return !entries.empty();
}

void MibViewGroup::List() const {
  KWConsolePrint("\n                           ViewTreeFamily\n");
  KWConsolePrint("\n     NAME               SUBTREE                    TYPE        MASK");
  KWConsolePrint("\n     ----               -------                    ----        ----\n");
  for (const auto& [name, row] : rows_) {
    std::string mask;
    GetMaskStr(row.mask, mask);
    KWConsolePrint("     %-18s %-26s %-11s %s\n", name.c_str(), SubtreeColumn(row.subtree).c_str(),
                   row.type == kIncluded ? "included" : "excluded", mask.c_str());
  }
}

bool MibViewGroup::GetMask(std::string_view text, ObjectId& mask) {
  if (!kwrt::IsXUInt(text) || text.size() > kMaxMaskDigits) return false;
  std::string digits(text);
  // An odd digit count is filled up with ones: "A" becomes "AF", which gives 1,0,1,0,1,1,1,1.
  if (digits.size() % 2 != 0) digits += 'F';
  // Cleared only after the checks, so refused text leaves the caller's mask as it was.
  mask.Resize(0);
  for (const char digit : digits) {
    // The highest bit goes first, so the first digit covers the first four arcs of the subtree.
    for (size_t bit = kBitsPerDigit; bit-- > 0;) mask.Append(kwrt::HexDigitValue(digit) >> bit & 1);
  }
  return true;
}

bool MibViewGroup::GetMaskStr(const ObjectId& mask, std::string& text) {
  text.clear();
  for (size_t start = 0; start < mask.Length(); start += kBitsPerDigit) {
    // Bits beyond the end act as ones (RFC 3415, vacmViewTreeFamilyMask).
    unsigned digit = 0;
    for (size_t i = start; i < start + kBitsPerDigit; ++i) {
      // Mask 1,1,0 is filled up to 1101 and printed as "D".
      digit = digit << 1 | (i < mask.Length() ? mask[i] & 1 : 1);
    }
    text += kwrt::Format("%X", digit);
  }
  return !text.empty();
}

}  // namespace vacm
