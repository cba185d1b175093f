#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velmora/export.h>

namespace snmp {

/// An object identifier, in lexicographic order. One of ordinary length needs no heap.
class KW_API ObjectId {
 public:
  /// RFC 2578, section 3.5.
  static constexpr size_t kMaxLength = 128;

  ObjectId() = default;
  ObjectId(std::initializer_list<uint32_t> arcs) { Set(arcs.begin(), arcs.size()); }
  explicit ObjectId(std::span<const uint32_t> arcs) { Set(arcs.data(), arcs.size()); }
  /// Empty when the text is not valid.
  explicit ObjectId(std::string_view text) { Set(text); }

  ObjectId(const ObjectId&) = default;
  ObjectId& operator=(const ObjectId&) = default;
  ObjectId(ObjectId&& other) noexcept { *this = std::move(other); }
  ObjectId& operator=(ObjectId&& other) noexcept {
    short_ = other.short_;
    long_.swap(other.long_);
    length_ = std::exchange(other.length_, 0);
    return *this;
  }

  /// Reads 1 to kMaxLength dotted decimal arcs, with or without a leading and a trailing dot.
  /// False, and unchanged, for any other text.
  bool Set(std::string_view text);
  /// Takes the arcs, which must not be its own. False when they are more than a message can carry.
  bool Set(const uint32_t* arcs, size_t count);
  /// Keeps the first `count` arcs; arcs that are added are 0.
  void Resize(size_t count);
  void Append(uint32_t arc);

  size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  const uint32_t* Data() const { return length_ <= kInline ? short_.data() : long_.data(); }
  uint32_t* Data() { return length_ <= kInline ? short_.data() : long_.data(); }
  std::span<const uint32_t> Arcs() const { return {Data(), length_}; }
  uint32_t operator[](size_t index) const { return Data()[index]; }
  uint32_t& operator[](size_t index) { return Data()[index]; }

  /// Negative, 0 or positive.
  int Compare(const ObjectId& other) const;
  bool operator==(const ObjectId& other) const { return Compare(other) == 0; }
  std::strong_ordering operator<=>(const ObjectId& other) const { return Compare(other) <=> 0; }

  /// ".1.3.6".
  std::string Text() const;
  void MakeStr(std::string& text) const { text = Text(); }

 private:
  static constexpr size_t kInline = 16;

  size_t length_ = 0;
  std::array<uint32_t, kInline> short_{};  // The arcs while they fit.
  std::vector<uint32_t> long_;             // All of them once they do not.
};

}  // namespace snmp
