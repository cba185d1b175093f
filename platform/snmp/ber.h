// The numbers of the Basic Encoding Rules (X.690).
#pragma once

#include <cstdint>

#include <velmora/snmp/varbind.h>

namespace snmp::ber {

constexpr uint8_t Tag(AsnType type) { return static_cast<uint8_t>(type); }

inline constexpr uint8_t kInteger = Tag(AsnType::kInteger);
inline constexpr uint8_t kOctetString = Tag(AsnType::kOctetString);
inline constexpr uint8_t kObjectId = Tag(AsnType::kObjectId);
inline constexpr uint8_t kSequence = 0x30;

/// Marks the long form of a length, an arc that goes on, and a negative number.
inline constexpr uint8_t kHighBit = 0x80;
inline constexpr uint8_t kLowBits = 0x7F;

/// The first two arcs share one number: kArcsPerRoot * first + second.
inline constexpr uint64_t kArcsPerRoot = 40;
inline constexpr uint64_t kLastRoot = 2;

}  // namespace snmp::ber
