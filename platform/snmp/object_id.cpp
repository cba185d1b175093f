/*
 * Reads object identifiers from dotted text or an array, resizes and orders them, and writes them
 * out with a leading dot. At most kInline arcs lie in short_, more in long_, and length_ tells
 * Resize which of the two holds them.
 */
#include <algorithm>
#include <optional>

#include <velmora/snmp/object_id.h>

#include "platform/runtime/text.h"

namespace snmp {

bool ObjectId::Set(std::string_view text) {
  if (text.starts_with('.')) text.remove_prefix(1);
  // Filled apart and moved in at the end, so a bad text leaves the old value as it was.
  ObjectId parsed;
  do {
    const std::optional<uint32_t> arc = kwrt::ToUInt32(kwrt::TakeUntil(text, '.'));
    if (!arc || parsed.Length() == kMaxLength) return false;
    parsed.Append(*arc);
  } while (!text.empty());
  *this = std::move(parsed);
  return true;
}

bool ObjectId::Set(const uint32_t* arcs, size_t count) {
  if (count > kInline) long_.resize(count);
  length_ = count;
  std::copy_n(arcs, count, Data());
  return count <= kMaxLength;
}

void ObjectId::Resize(size_t count) {
  if (count > kInline) {
    // The arcs must be copied before long_ grows, since length_ still points to short_.
    if (length_ <= kInline) long_.assign(short_.begin(), short_.begin() + length_);
    long_.resize(count);
  } else if (length_ > kInline) {
    std::copy_n(long_.begin(), count, short_.begin());
  } else if (count > length_) {
    // Arcs from a longer past may still lie here.
    std::fill(short_.begin() + length_, short_.begin() + count, 0);
  }
  length_ = count;
}

void ObjectId::Append(uint32_t arc) {
  Resize(length_ + 1);
  Data()[length_ - 1] = arc;
}

int ObjectId::Compare(const ObjectId& other) const {
  const auto ours = Arcs();
  const auto theirs = other.Arcs();
  const auto [our, their] = std::mismatch(ours.begin(), ours.end(), theirs.begin(), theirs.end());
  // The first difference decides, and a prefix comes first: 1.3 is before 1.3.6, and 1.3.6 before
  // 1.4.
  if (our == ours.end()) return their == theirs.end() ? 0 : -1;
  return their == theirs.end() || *our > *their ? 1 : -1;
}

std::string ObjectId::Text() const {
  std::string text;
  for (const uint32_t arc : Arcs()) text.append(".").append(std::to_string(arc));
  return text;
}

}  // namespace snmp
