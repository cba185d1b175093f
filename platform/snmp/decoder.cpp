#include "platform/snmp/decoder.h"

#include <velmora/snmp/exception.h>

#include "platform/snmp/ber_reader.h"
#include "platform/snmp/wire.h"

namespace snmp {
namespace {

// Counts first, so that the list is allocated once.
size_t CountVarBinds(BerReader list) {
  size_t count = 0;
  for (; !list.AtEnd(); ++count) list.Enter();
  return count;
}

void ReadVarBinds(BerReader list, Message& message) {
  list.FailWith(Exception::kInvalidVarBind);
  message.VarBinds().resize(CountVarBinds(list));
  for (VarBind& varbind : message.VarBinds()) {
    BerReader pair = list.Enter();
    pair.Oid(varbind.name);
    pair.Value(varbind.value);
    pair.ExpectEnd();
    if (!VersionHas(message.GetVersion(), varbind.value)) {
      throw Exception(Exception::kInconsistentPdu);
    }
  }
}

void ReadV1TrapHeader(BerReader& pdu, V1TrapHeader& trap) {
  pdu.Oid(trap.enterprise);
  const kwrt::ByteReader address(pdu.Contents(ber::Tag(AsnType::kIpAddress)));
  if (address.Size() != sizeof(uint32_t)) pdu.Fail();
  trap.agentAddr = vok::IpAddr(address.U32(0));
  trap.generic = pdu.Integer();
  trap.specific = pdu.Integer();
  trap.timestamp = static_cast<uint32_t>(pdu.Unsigned(ber::Tag(AsnType::kTimeTicks), UINT32_MAX));
}

void ReadPduHeader(BerReader& pdu, Message& message) {
  message.SetRequestId(pdu.Integer());
  const int32_t first = pdu.Integer();
  const int32_t second = pdu.Integer();
  if (message.Type() == PduType::kGetBulk) {
    message.SetBulk(first, second);
  } else {
    message.SetError(static_cast<ErrorStatus>(first), second);
  }
}

// The PDU is the last element of whatever holds it.
void ReadPdu(BerReader& holder, Message& message) {
  if (holder.AtEnd()) throw Exception(Exception::kNoPdu);
  const auto type = static_cast<PduType>(holder.NextTag());
  if (!IsPdu(type)) throw Exception(Exception::kUnrecognizedPdu);
  if (!VersionHas(message.GetVersion(), type)) throw Exception(Exception::kInconsistentPdu);
  message.SetType(type);

  holder.FailWith(Exception::kInvalidPdu);
  BerReader pdu = holder.Enter(holder.NextTag());
  if (type == PduType::kV1Trap) {
    ReadV1TrapHeader(pdu, message.V1Trap());
  } else {
    ReadPduHeader(pdu, message);
  }
  ReadVarBinds(pdu.Enter(), message);
  pdu.ExpectEnd();
  holder.ExpectEnd();
}

void ReadScopedPdu(BerReader scoped, Message& message) {
  scoped.FailWith(Exception::kParseError);
  message.V3().contextEngineId = scoped.Octets();
  message.V3().contextName = scoped.Octets();
  ReadPdu(scoped, message);
}

// RFC 3412, 7.2, steps 2 to 5.
void ReadGlobalData(BerReader data, V3Header& header) {
  header.msgId = data.Integer(0);
  header.maxSize = data.Integer(Message::kMinMessageSize);
  const kwrt::Bytes flags = data.Contents(ber::kOctetString);
  if (flags.size() != 1) data.Fail();
  header.securityModel = static_cast<SecModel>(data.Integer(1));
  data.ExpectEnd();

  if (header.securityModel != SecModel::kUsm) throw Exception(Exception::kBadSecurityModel);
  const bool auth = flags.front() & kAuthFlag;
  const bool priv = flags.front() & kPrivFlag;
  if (priv && !auth) throw Exception(Exception::kInvalidMessage);
  if (auth) header.securityLevel = priv ? SecLevel::kAuthPriv : SecLevel::kAuthNoPriv;
  header.reportable = flags.front() & kReportableFlag;
}

void ReadUsmParameters(BerReader octets, V3Header& header, SecuredParts& parts) {
  BerReader usm = octets.Enter();
  header.engineId = usm.Octets();
  header.engineBoots = static_cast<uint32_t>(usm.Integer(0));
  header.engineTime = static_cast<uint32_t>(usm.Integer(0));
  header.userName = usm.Octets();
  parts.digest = usm.Contents(ber::kOctetString);
  parts.salt = usm.Contents(ber::kOctetString);
  usm.ExpectEnd();
  octets.ExpectEnd();
}

void ReadV3(BerReader& body, Message& message, SecuredParts& parts) {
  ReadGlobalData(body.Enter(), message.V3());
  ReadUsmParameters(body.Enter(ber::kOctetString), message.V3(), parts);
  if (body.AtEnd()) throw Exception(Exception::kNoPdu);
  if (message.V3().securityLevel == SecLevel::kAuthPriv) {
    parts.ciphertext = body.Contents(ber::kOctetString);
  } else {
    ReadScopedPdu(body.Enter(), message);
  }
  body.ExpectEnd();
}

}  // namespace

bool IsSnmpMessage(kwrt::Bytes datagram) {
  try {
    BerReader(datagram, Exception::kInvalidFormat).Enter().Integer();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

SecuredParts DecodeMessage(kwrt::Bytes datagram, Message& message) {
  BerReader outer(datagram, Exception::kInvalidFormat);
  BerReader body = outer.Enter();
  message.SetVersion(static_cast<Version>(body.Integer()));
  if (!TranslateVersion(message.GetVersion())) throw Exception(Exception::kBadVersion);
  outer.ExpectEnd();

  body.FailWith(Exception::kParseError);
  SecuredParts parts{datagram};
  if (message.GetVersion() == Version::kV3) {
    ReadV3(body, message, parts);
  } else {
    message.SetCommunity(std::string(body.Octets()));
    ReadPdu(body, message);
  }
  return parts;
}

void DecodeScopedPdu(kwrt::Bytes plaintext, Message& message) {
  ReadScopedPdu(BerReader(plaintext, Exception::kDecryptionError).Enter(), message);
}

}  // namespace snmp
