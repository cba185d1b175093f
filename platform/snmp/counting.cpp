#include "platform/snmp/counting.h"

namespace snmp {
namespace {

template <typename Key>
struct Counters {
  Key key;
  SnmpStats::Counter in;
  std::optional<SnmpStats::Counter> out;
};

constexpr Counters<PduType> kByType[] = {
    {PduType::kGet, SnmpStats::kInGetRequests, SnmpStats::kOutGetRequests},
    {PduType::kResponse, SnmpStats::kInGetResponses, SnmpStats::kOutGetResponses},
    {PduType::kGetNext, SnmpStats::kInGetNexts, SnmpStats::kOutGetNexts},
    {PduType::kSet, SnmpStats::kInSetRequests, SnmpStats::kOutSetRequests},
    {PduType::kV1Trap, SnmpStats::kInTraps, SnmpStats::kOutTraps},
    {PduType::kV2Trap, SnmpStats::kInTraps, SnmpStats::kOutTraps}};

constexpr Counters<ErrorStatus> kByError[] = {
    {ErrorStatus::kTooBig, SnmpStats::kInTooBigs, SnmpStats::kOutTooBigs},
    {ErrorStatus::kNoSuchName, SnmpStats::kInNoSuchNames, SnmpStats::kOutNoSuchNames},
    {ErrorStatus::kBadValue, SnmpStats::kInBadValues, SnmpStats::kOutBadValues},
    {ErrorStatus::kReadOnly, SnmpStats::kInReadOnlys, std::nullopt},
    {ErrorStatus::kGenErr, SnmpStats::kInGenErrs, SnmpStats::kOutGenErrs}};

}  // namespace

void CountDelivered(const Message& message) {
  for (const auto& row : kByError) {
    if (row.key == message.Error()) SnmpStats::Instance().Add(row.in);
  }
}

void CountProcessed(PduType type) {
  for (const auto& row : kByType) {
    if (row.key == type) SnmpStats::Instance().Add(row.in);
  }
}

void CountIncoming(const Message& message) {
  CountDelivered(message);
  CountProcessed(message.Type());
}

void CountOutgoing(const Message& message) {
  SnmpStats& stats = SnmpStats::Instance();
  stats.Add(SnmpStats::kOutPkts);
  for (const auto& row : kByType) {
    if (row.key == message.Type() && row.out) stats.Add(*row.out);
  }
  for (const auto& row : kByError) {
    if (row.key == message.Error() && row.out) stats.Add(*row.out);
  }

  if (message.RequestType() == PduType::kNone || message.Error() != ErrorStatus::kNoError) return;
  uint32_t objects = 0;
  for (const VarBind& varbind : message.VarBinds()) objects += varbind.value.IsException() ? 0 : 1;
  const bool set = message.RequestType() == PduType::kSet;
  stats.Add(set ? SnmpStats::kInTotalSetVars : SnmpStats::kInTotalReqVars, objects);
}

std::optional<SnmpStats::Counter> CounterOf(const Exception& refusal) {
  switch (refusal.Code()) {
    case Exception::kParseError:
    case Exception::kInvalidFormat:
    case Exception::kInvalidPdu:
    case Exception::kInvalidVarBind:
    case Exception::kInconsistentPdu:
    case Exception::kUnrecognizedPdu:
    case Exception::kUnrecognizedType:
    case Exception::kTrailingBytes:
    case Exception::kNoPdu:
      return SnmpStats::kInAsnParseErrs;
    case Exception::kBadVersion:
      return SnmpStats::kInBadVersions;
    case Exception::kBadCommunityName:
      return SnmpStats::kInBadCommunityNames;
    case Exception::kBadCommunityUse:
      return SnmpStats::kInBadCommunityUses;
    case Exception::kBadSecurityModel:
      return SnmpStats::kUnknownSecurityModels;
    case Exception::kInvalidMessage:
      return SnmpStats::kInvalidMsgs;
    case Exception::kUnknownPduHandler:
      return SnmpStats::kUnknownPduHandlers;
    case Exception::kUnknownEngineId:
      return SnmpStats::kUnknownEngineIds;
    case Exception::kUnknownUser:
      return SnmpStats::kUnknownUserNames;
    case Exception::kUnsupportedSecLevel:
      return SnmpStats::kUnsupportedSecLevels;
    case Exception::kWrongDigest:
      return SnmpStats::kWrongDigests;
    case Exception::kNotInTimeWindow:
      return SnmpStats::kNotInTimeWindows;
    case Exception::kDecryptionError:
      return SnmpStats::kDecryptionErrors;
    default:
      return std::nullopt;
  }
}

}  // namespace snmp
