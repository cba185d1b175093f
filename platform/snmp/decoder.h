// From a datagram to a message.
#pragma once

#include <velmora/snmp/message.h>

#include "platform/runtime/byte_reader.h"

namespace snmp {

/// What the security model still has to deal with in an SNMPv3 datagram; all of it lies in `whole`.
struct SecuredParts {
  kwrt::Bytes whole;
  kwrt::Bytes digest;
  kwrt::Bytes salt;
  kwrt::Bytes ciphertext;
};

/// True for a SEQUENCE that begins with an INTEGER, whatever else is wrong with it.
bool IsSnmpMessage(kwrt::Bytes datagram);

/// Fills in a fresh message with all that is not encrypted, and verifies nothing. Throws Exception,
/// leaving in the message what was read until then.
SecuredParts DecodeMessage(kwrt::Bytes datagram, Message& message);

/// The same for a decrypted scoped PDU, which padding may follow. Bytes that do not even begin
/// like one come of a wrong key, and throw Exception::kDecryptionError.
void DecodeScopedPdu(kwrt::Bytes plaintext, Message& message);

}  // namespace snmp
