#pragma once

#include <cstdint>
#include <span>

#include <velmora/snmp/message.h>

#include "platform/runtime/byte_reader.h"

namespace snmp {

/// EncodeMessage for a response, which is first changed into what can be sent in its place: its
/// SNMPv1 form, genErr for a varbind that BER cannot carry, tooBig when `buffer` is too small.
/// A genErr is given back the varbinds of its request.
kwrt::Bytes EncodeResponse(Message& response, std::span<uint8_t> buffer);

}  // namespace snmp
