// From a message to a datagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <velmora/snmp/message.h>

#include "platform/runtime/byte_reader.h"

namespace snmp {

/// Encodes and secures the message, and returns the end of `buffer` that it fills. Throws
/// Exception.
kwrt::Bytes EncodeMessage(const Message& message, std::span<uint8_t> buffer);

/// False for too many arcs, and for first arcs that BER cannot put into one number.
bool IsEncodable(const ObjectId& oid);
bool IsEncodable(const VarBind& varbind);

size_t EncodedSize(const VarBind& varbind);

/// The size of the secured message if its varbinds took `varbind_bytes`, and an SNMPv3 header gave
/// our own maximum size, as a response's does.
size_t ResponseSize(const Message& message, size_t varbind_bytes);

/// The most by which a message grows beyond its varbinds' bytes: five lengths, and DES's padding.
inline constexpr size_t kMaxEnvelopeGrowth = 5 * 2 + 7;

}  // namespace snmp
