// Writing BER in its shortest form.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include <velmora/snmp/exception.h>
#include <velmora/snmp/object_id.h>

#include "platform/snmp/ber.h"

namespace snmp {

/// Writes from the end of a buffer towards its start, last element first, so that every length is
/// known by the time its header is due. Throws Exception::kBufferOverflow when the buffer is full.
///
/// Without `kWrites` it has no buffer and only counts: sizes come from the code that encodes.
template <bool kWrites>
class BasicBerWriter {
 public:
  BasicBerWriter() = default;
  explicit BasicBerWriter(std::span<uint8_t> buffer) : buffer_(buffer) {}

  size_t Size() const { return size_; }
  std::span<uint8_t> Written() const { return buffer_.last(size_); }

  /// Makes room for `count` bytes before those written.
  void Claim(size_t count) {
    if (kWrites && count > buffer_.size() - size_) throw Exception(Exception::kBufferOverflow);
    size_ += count;
  }

  /// Puts zeros behind those written.
  void Pad(size_t count) {
    Claim(count);
    if constexpr (kWrites) {
      std::memmove(Front(), Front() + count, size_ - count);
      std::fill_n(Front() + size_ - count, count, 0);
    }
  }

  /// Makes one element of everything written since Size() was `mark`.
  void Wrap(uint8_t tag, size_t mark) {
    const size_t length = size_ - mark;
    if (length < ber::kHighBit) {
      BigEndian(uint64_t{tag} << 8 | length, 2);
      return;
    }
    const size_t octets = (Bits(length) + 7) / 8;
    BigEndian(length, octets);
    BigEndian(uint64_t{tag} << 8 | ber::kHighBit | octets, 2);
  }

  void Raw(std::string_view octets) {
    Claim(octets.size());
    if constexpr (kWrites) {
      std::copy(octets.begin(), octets.end(), reinterpret_cast<char*>(Front()));
    }
  }

  void Octets(std::string_view octets, uint8_t tag = ber::kOctetString) {
    const size_t mark = size_;
    Raw(octets);
    Wrap(tag, mark);
  }

  void Integer(int32_t number) {
    const size_t mark = size_;
    const auto bits = static_cast<uint32_t>(number);
    BigEndian(bits, Bits(number < 0 ? ~bits : bits) / 8 + 1);
    Wrap(ber::kInteger, mark);
  }

  void Unsigned(uint8_t tag, uint64_t number) {
    const size_t mark = size_;
    BigEndian(number, Bits(number) / 8 + 1);
    Wrap(tag, mark);
  }

  /// BER has no identifier of fewer than two arcs: the missing ones are written as 0.
  void Oid(const ObjectId& oid) {
    const size_t mark = size_;
    const auto arcs = oid.Arcs();
    const auto tail = arcs.subspan(std::min<size_t>(arcs.size(), 2));
    const uint64_t head =
        (arcs.empty() ? 0 : arcs[0] * ber::kArcsPerRoot) + (arcs.size() > 1 ? arcs[1] : 0);

    if constexpr (kWrites) {
      if (buffer_.size() - size_ >= ArcLength(head) + kLongestArc * tail.size()) {
        // Room even for the longest arcs, so they are written as they come, last first, and no
        // pass measures them beforehand.
        uint8_t* const end = Front();
        uint8_t* out = end;
        for (auto arc = tail.rbegin(); arc != tail.rend(); ++arc) out = PutArcBefore(out, *arc);
        size_ += static_cast<size_t>(end - PutArcBefore(out, head));
        Wrap(ber::kObjectId, mark);
        return;
      }
    }
    size_t length = ArcLength(head);
    for (const uint32_t arc : tail) length += ArcLength(arc);
    Claim(length);
    if constexpr (kWrites) {
      uint8_t* out = PutArc(Front(), head);
      for (const uint32_t arc : tail) out = PutArc(out, arc);
    }
    Wrap(ber::kObjectId, mark);
  }

 private:
  static size_t Bits(uint64_t number) { return static_cast<size_t>(std::bit_width(number)); }
  static size_t ArcLength(uint64_t arc) { return arc < ber::kHighBit ? 1 : (Bits(arc) + 6) / 7; }

  /// The bytes of an arc of 32 bits, seven bits to a byte.
  static constexpr size_t kLongestArc = 5;

  /// Writes the arc so that it ends at `end`, and returns where it begins.
  static uint8_t* PutArcBefore(uint8_t* end, uint64_t arc) {
    *--end = arc & ber::kLowBits;
    for (arc >>= 7; arc > 0; arc >>= 7) *--end = static_cast<uint8_t>(arc | ber::kHighBit);
    return end;
  }

  static uint8_t* PutArc(uint8_t* out, uint64_t arc) {
    for (size_t group = ArcLength(arc) - 1; group > 0; --group) {
      *out++ = static_cast<uint8_t>(arc >> (7 * group) | ber::kHighBit);
    }
    *out++ = arc & ber::kLowBits;
    return out;
  }

  uint8_t* Front() const { return Written().data(); }

  void BigEndian(uint64_t number, size_t octets) {
    Claim(octets);
    if constexpr (kWrites) {
      uint8_t* const out = Front();
      for (; octets > 0; number >>= 8) out[--octets] = static_cast<uint8_t>(number);
    }
  }

  std::span<uint8_t> buffer_;
  size_t size_ = 0;
};

using BerWriter = BasicBerWriter<true>;
using BerCounter = BasicBerWriter<false>;

}  // namespace snmp
