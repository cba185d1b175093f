#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kwrt {

using Bytes = std::span<const uint8_t>;

inline Bytes AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// A view of bytes from outside that cannot be read out of bounds. Ask Has before reading: a
/// number that lies beyond the end reads as 0, and a slice is cut to what is there. Numbers are
/// big-endian and need no alignment.
class ByteReader {
 public:
  constexpr ByteReader() = default;
  constexpr explicit ByteReader(Bytes bytes) : bytes_(bytes) {}

  constexpr size_t Size() const { return bytes_.size(); }
  constexpr bool Empty() const { return bytes_.empty(); }
  constexpr Bytes Span() const { return bytes_; }

  constexpr bool Has(size_t length) const { return length <= Size(); }
  constexpr bool Has(size_t offset, size_t length) const {
    return offset <= Size() && length <= Size() - offset;
  }

  constexpr uint8_t U8(size_t offset) const { return Number<uint8_t>(offset); }
  constexpr uint16_t U16(size_t offset) const { return Number<uint16_t>(offset); }
  constexpr uint32_t U32(size_t offset) const { return Number<uint32_t>(offset); }

  constexpr ByteReader From(size_t offset) const {
    return ByteReader(bytes_.subspan(std::min(offset, Size())));
  }
  constexpr ByteReader First(size_t length) const {
    return ByteReader(bytes_.first(std::min(length, Size())));
  }

 private:
  template <typename T>
  constexpr T Number(size_t offset) const {
    if (!Has(offset, sizeof(T))) return 0;
    T number = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
      number = static_cast<T>(number << 8 | bytes_[offset + i]);
    }
    return number;
  }

  Bytes bytes_;
};

}  // namespace kwrt
