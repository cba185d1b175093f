// The writers work backwards, so every function here lists its fields last to first.
#include "platform/snmp/encoder.h"

#include <array>
#include <string_view>
#include <type_traits>

#include <velmora/snmp/exception.h>

#include "platform/snmp/ber_writer.h"
#include "platform/snmp/user_keys.h"
#include "platform/snmp/wire.h"

namespace snmp {
namespace {

// Backs the digest placeholder and the single zero octet of a bit string.
constexpr std::array<char, kDigestSize> kZeros{};

// The count may not exceed kDigestSize, the length of the array behind the view.
std::string_view Zeros(size_t count) { return {kZeros.data(), count}; }

// False, with nothing written, for a type that SNMP does not have.
template <typename Writer>
bool WriteValue(Writer& out, const AsnValue& value) {
  const uint8_t tag = ber::Tag(value.Type());
  const size_t mark = out.Size();
  switch (value.Type()) {
    case AsnType::kInteger:
      out.Integer(value.Integer());
      return true;
    case AsnType::kBitString:
      out.Raw(value.Octets().View());
      // Written after the octets, so it stands in front of them, where BER wants the count of
      // unused bits.
      out.Raw(Zeros(1));  // No unused bits.
      out.Wrap(tag, mark);
      return true;
    case AsnType::kOctetString:
    case AsnType::kIpAddress:
    case AsnType::kOpaque:
      out.Octets(value.Octets().View(), tag);
      return true;
    case AsnType::kObjectId:
      out.Oid(value.Oid());
      return true;
    case AsnType::kCounter32:
    case AsnType::kGauge32:
    case AsnType::kTimeTicks:
      out.Unsigned(tag, value.Unsigned());
      return true;
    case AsnType::kCounter64:
      out.Unsigned(tag, value.Counter64());
      return true;
    case AsnType::kNull:
    case AsnType::kNoSuchObject:
    case AsnType::kNoSuchInstance:
    case AsnType::kEndOfMibView:
      // Nothing has been written since the mark, so the result is the tag with a length of zero.
      out.Wrap(tag, mark);
      return true;
  }
  return false;
}

// The name and the sequence are written even when the value's type is refused, so a caller that
// keeps the bytes must check the result.
template <typename Writer>
bool WriteVarBind(Writer& out, const VarBind& varbind) {
  const size_t mark = out.Size();
  const bool known = WriteValue(out, varbind.value);
  out.Oid(varbind.name);
  out.Wrap(ber::kSequence, mark);
  return known;
}

// An object identifier can stand in two places, as the name and as the value, and WriteValue
// checks neither.
bool HasEncodableOids(const VarBind& varbind) {
  return IsEncodable(varbind.name) &&
         (varbind.value.Type() != AsnType::kObjectId || IsEncodable(varbind.value.Oid()));
}

// Walks the list from its end, so that the varbinds read in their own order once the backward
// writer is done.
void WriteVarBinds(BerWriter& out, const Message& message) {
  const VarBindList& varbinds = message.VarBinds();
  for (auto varbind = varbinds.rbegin(); varbind != varbinds.rend(); ++varbind) {
    if (!HasEncodableOids(*varbind)) throw Exception(Exception::kEncodeError);
    // The version is asked first: a type that it lacks, such as one that came with a later
    // version, is refused before any of the varbind is written.
    if (!VersionHas(message.GetVersion(), varbind->value) || !WriteVarBind(out, *varbind)) {
      throw Exception(Exception::kEncodeUnrecognizedType);
    }
  }
}

template <typename Writer>
void WriteV1TrapHeader(Writer& out, const V1TrapHeader& trap) {
  out.Unsigned(ber::Tag(AsnType::kTimeTicks), trap.timestamp);
  out.Integer(trap.specific);
  out.Integer(trap.generic);
  WriteValue(out, AsnValue(trap.agentAddr));
  out.Oid(trap.enterprise);
}

// From here on each function wraps all that has been written, which begins as the varbinds.

template <typename Writer>
void WrapInPdu(Writer& out, const Message& message) {
  // A mark of 0 takes in everything written so far, which at this point is just the varbinds, and
  // makes it the varbind list.
  out.Wrap(ber::kSequence, 0);
  if (message.Type() == PduType::kV1Trap) {
    WriteV1TrapHeader(out, message.V1Trap());
  } else {
    const bool bulk = message.Type() == PduType::kGetBulk;
    // GetBulk puts its two numbers in the places where the other PDUs have the error index and the
    // error status.
    out.Integer(bulk ? message.MaxRepetitions() : message.ErrorIndex());
    out.Integer(bulk ? message.NonRepeaters() : static_cast<int32_t>(message.Error()));
    out.Integer(message.RequestId());
  }
  // The enumerator's value is itself the PDU's BER tag.
  out.Wrap(static_cast<uint8_t>(message.Type()), 0);
}

template <typename Writer>
void WrapInScopedPdu(Writer& out, const V3Header& header) {
  out.Octets(header.contextName);
  // Without a context engine of its own, the PDU is addressed to the engine in the security
  // parameters.
  out.Octets(header.contextEngineId.empty() ? header.engineId : header.contextEngineId);
  out.Wrap(ber::kSequence, 0);
}

template <typename Writer>
void WriteGlobalData(Writer& out, const V3Header& header, int32_t max_size) {
  const char flags =
      static_cast<char>((header.securityLevel >= SecLevel::kAuthNoPriv ? kAuthFlag : 0) |
                        (header.securityLevel == SecLevel::kAuthPriv ? kPrivFlag : 0) |
                        (header.reportable ? kReportableFlag : 0));
  const size_t mark = out.Size();
  out.Integer(static_cast<int32_t>(header.securityModel));
  out.Octets({&flags, 1});
  // A max_size of 0 stands for our own current maximum, which is how ResponseSize asks for it.
  out.Integer(max_size != 0 ? max_size : static_cast<int32_t>(Message::MaxMessageSize()));
  out.Integer(header.msgId);
  out.Wrap(ber::kSequence, mark);
}

// Returns the number of bytes that follow the digest, which is left as zeros.
template <typename Writer>
size_t WriteUsmParameters(Writer& out, const V3Header& header, std::string_view salt) {
  const size_t mark = out.Size();
  out.Octets(salt);
  // Later fields go in front, so this distance from the end of the message still holds when the
  // message is complete.
  const size_t behind_digest = out.Size();
  // Below kAuthNoPriv the field is still written, as an empty string.
  out.Octets(Zeros(header.securityLevel >= SecLevel::kAuthNoPriv ? kDigestSize : 0));
  out.Octets(header.userName);
  out.Unsigned(ber::kInteger, header.engineTime);
  out.Unsigned(ber::kInteger, header.engineBoots);
  out.Octets(header.engineId);
  // Both wraps start from the same mark: the sequence becomes the whole content of an octet
  // string.
  out.Wrap(ber::kSequence, mark);
  out.Wrap(ber::kOctetString, mark);
  return behind_digest;
}

template <typename Writer>
void WrapInVersion(Writer& out, Version version) {
  out.Integer(static_cast<int32_t>(version));
  out.Wrap(ber::kSequence, 0);
}

// With BerWriter this encrypts and signs as well. With a counter it adds up the same lengths but
// never reaches for the user's keys, so a size can be had without them.
template <typename Writer>
void WrapInV3Message(Writer& out, const Message& message, int32_t max_size) {
  constexpr bool kSecures = std::is_same_v<Writer, BerWriter>;
  const V3Header& header = message.V3();
  WrapInScopedPdu(out, header);

  // A counter leaves this at zeros, as only its length matters there.
  Salt salt{};
  const bool encrypted = header.securityLevel == SecLevel::kAuthPriv;
  if (encrypted) {
    // The outer remainder turns a full block of padding into none: with DES's 8-byte blocks, 45
    // bytes get 3 more and 48 get 0.
    out.Pad((kDesBlockSize - out.Size() % kDesBlockSize) % kDesBlockSize);
    // Encrypts in place, before the octet string's header goes in front, as that header stays
    // readable. It also yields the salt, which the security parameters below must carry.
    if constexpr (kSecures) salt = UserKeys::Encrypt(*message.User(), out.Written());
    out.Wrap(ber::kOctetString, 0);
  }
  [[maybe_unused]] const size_t behind_digest =
      WriteUsmParameters(out, header, encrypted ? kwrt::AsText(salt) : "");
  WriteGlobalData(out, header, max_size);
  WrapInVersion(out, Version::kV3);

  if constexpr (kSecures) {
    if (header.securityLevel == SecLevel::kNoAuthNoPriv) return;
    // Signing comes last because the digest covers the whole message, with zeros in its own place.
    // That place is found from the end: with 100 bytes behind it, the digest is the first
    // kDigestSize of the last 100 + kDigestSize bytes.
    const std::span<uint8_t> whole = out.Written();
    UserKeys::Sign(*message.User(), whole,
                   whole.last(behind_digest + kDigestSize).first<kDigestSize>());
  }
}

template <typename Writer>
void WrapInMessage(Writer& out, const Message& message, int32_t max_size) {
  WrapInPdu(out, message);
  if (message.GetVersion() == Version::kV3) {
    WrapInV3Message(out, message, max_size);
  } else {
    out.Octets(message.Community());
    WrapInVersion(out, message.GetVersion());
  }
}

// A message never goes out at a lower level than it asks for. Only the two ends of a discovery, a
// Report and a probe without a name, may go without a user.
void CheckUser(const Message& message) {
  // A probe with an empty user name passes at noAuthNoPriv without a user; the same probe with a
  // name, or at authNoPriv, throws kUnknownUser.
  const SecLevel level = message.V3().securityLevel;
  if (message.User()) {
    if (!UserKeys::Supports(*message.User(), level)) {
      throw Exception(Exception::kUnsupportedSecLevel);
    }
  } else if (level != SecLevel::kNoAuthNoPriv ||
             (message.Type() != PduType::kReport && !message.UserName().empty())) {
    throw Exception(Exception::kUnknownUser);
  }
}

// Runs before anything is written. The enterprise of a v1 trap is tested here because
// WriteVarBinds sees only the identifiers inside varbinds.
void CheckHeader(const Message& message) {
  if (!TranslateVersion(message.GetVersion())) throw Exception(Exception::kBadVersion);
  if (!VersionHas(message.GetVersion(), message.Type())) {
    throw Exception(Exception::kEncodeUnknownPdu);
  }
  if (message.Type() == PduType::kV1Trap && !IsEncodable(message.V1Trap().enterprise)) {
    throw Exception(Exception::kEncodeError);
  }
  // WrapInV3Message relies on this when it dereferences the user at the higher levels.
  if (message.GetVersion() == Version::kV3) CheckUser(message);
}

}  // namespace

// The varbinds must be in the buffer before WrapInMessage, whose wraps begin at 0 and enclose
// whatever is there.
kwrt::Bytes EncodeMessage(const Message& message, std::span<uint8_t> buffer) {
  CheckHeader(message);
  BerWriter out(buffer);
  WriteVarBinds(out, message);
  WrapInMessage(out, message, message.V3().maxSize);
  return out.Written();
}

bool IsEncodable(const ObjectId& oid) {
  if (oid.Empty()) return true;
  if (oid.Length() > ObjectId::kMaxLength || oid[0] > ber::kLastRoot) return false;
  return oid[0] == ber::kLastRoot || oid.Length() == 1 || oid[1] < ber::kArcsPerRoot;
}

// Tries the value on a counter, which tells whether its type is known without needing a buffer.
bool IsEncodable(const VarBind& varbind) {
  BerCounter counter;
  return HasEncodableOids(varbind) && WriteValue(counter, varbind.value);
}

// Does no checks of its own: for a refused type it still counts the name and the header.
size_t EncodedSize(const VarBind& varbind) {
  BerCounter counter;
  WriteVarBind(counter, varbind);
  return counter.Size();
}

// Claim stands in for varbinds already written, so the lengths around them are counted as they
// would be for the real ones.
size_t ResponseSize(const Message& message, size_t varbind_bytes) {
  BerCounter counter;
  counter.Claim(varbind_bytes);
  WrapInMessage(counter, message, 0);
  return counter.Size();
}

}  // namespace snmp
