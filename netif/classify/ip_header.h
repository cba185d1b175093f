#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/runtime/byte_reader.h"

namespace velmora {

inline constexpr size_t IP_OFS_HDRLEN = 0;
inline constexpr size_t IP_OFS_LEN = 2;
inline constexpr size_t IP_OFS_IDENT = 4;
inline constexpr size_t IP_OFS_FLAGS = 6;
inline constexpr size_t IP_OFS_OFFSET = 6;
inline constexpr size_t IP_OFS_PROTOCOL = 9;
inline constexpr size_t IP_OFS_SRC = 12;
inline constexpr size_t IP_OFS_DST = 16;
inline constexpr size_t IP_MINHDRLEN = 20;

/// The fields of an IPv4 header (RFC 791). Lengths and offsets are in octets.
class IpHeader {
 public:
  explicit IpHeader(kwrt::ByteReader bytes) : bytes_(bytes) {}

  uint32_t GetHeaderLen() const { return (bytes_.U8(IP_OFS_HDRLEN) & kLengthMask) * 4; }
  uint32_t GetLen() const { return bytes_.U16(IP_OFS_LEN); }
  uint16_t GetId() const { return bytes_.U16(IP_OFS_IDENT); }
  uint32_t GetOffset() const { return (bytes_.U16(IP_OFS_OFFSET) & kOffsetMask) * 8; }
  uint8_t GetProtocol() const { return bytes_.U8(IP_OFS_PROTOCOL); }
  uint32_t GetSrcAddr() const { return bytes_.U32(IP_OFS_SRC); }
  uint32_t GetDstAddr() const { return bytes_.U32(IP_OFS_DST); }

  bool HasMFFlag() const { return (bytes_.U8(IP_OFS_FLAGS) & kMoreFragments) != 0; }
  bool IsFragment() const { return HasMFFlag() || GetOffset() != 0; }
  bool FirstFragment() const { return HasMFFlag() && GetOffset() == 0; }

 private:
  static constexpr uint32_t kLengthMask = 0x0F;
  static constexpr uint32_t kOffsetMask = 0x1FFF;
  static constexpr uint32_t kMoreFragments = 0x20;

  kwrt::ByteReader bytes_;
};

}  // namespace velmora
