#include "platform/snmp/response.h"

#include <algorithm>

#include <velmora/snmp/exception.h>

#include "platform/snmp/encoder.h"
#include "platform/snmp/wire.h"

namespace snmp {
namespace {

// RFC 3584, 4.4.
ErrorStatus V1Status(ErrorStatus status) {
  using enum ErrorStatus;
  switch (status) {
    case kNoError:
    case kTooBig:
    case kNoSuchName:
    case kBadValue:
    case kReadOnly:
      return status;
    case kWrongValue:
    case kWrongEncoding:
    case kWrongType:
    case kWrongLength:
    case kInconsistentValue:
      return kBadValue;
    case kNoAccess:
    case kNotWritable:
    case kNoCreation:
    case kInconsistentName:
    case kAuthorizationError:
      return kNoSuchName;
    default:
      return kGenErr;
  }
}

// The position, counted from 1, of the first varbind that is not `acceptable`; 0 when all are.
template <typename Predicate>
int32_t FirstRefused(const VarBindList& varbinds, Predicate acceptable) {
  for (size_t i = 0; i < varbinds.size(); ++i) {
    if (!acceptable(varbinds[i])) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

// The position in the request of what the response answers at `position` (RFC 3416, 4.2.3).
int32_t AskedAt(const Message& response, int32_t position) {
  const auto asked = static_cast<int32_t>(response.RequestVarBinds().size());
  const int32_t non_repeaters = std::max(response.NonRepeaters(), 0);
  if (position <= asked || non_repeaters >= asked) return position;
  return non_repeaters + (position - non_repeaters - 1) % (asked - non_repeaters) + 1;
}

// An error has the request's varbinds (RFC 1157, 4.1.2; RFC 3416, 4.2.1), except that from SNMPv2
// on tooBig has none. A Set still has them, and a Get their names.
void TurnIntoError(Message& response, ErrorStatus status, int32_t index) {
  response.SetError(status, index);
  if (status == ErrorStatus::kTooBig && response.GetVersion() != Version::kV1) {
    response.VarBinds().clear();
  } else if (!response.RequestVarBinds().empty()) {
    response.VarBinds() = response.RequestVarBinds();
  } else if (response.RequestType() != PduType::kSet) {
    response.ClearValues();
    for (VarBind& varbind : response.VarBinds()) {
      if (!IsEncodable(varbind.name)) varbind.name = {};
    }
  }
}

// RFC 3584, 4.2.2. Every error of SNMPv1 has the form of its request (RFC 1157, 4.1.2 to 4.1.5),
// also where a GetNext had already moved on.
void MapToV1(Message& response) {
  const auto in_v1 = [](const VarBind& varbind) { return VersionHas(Version::kV1, varbind.value); };
  if (response.Error() == ErrorStatus::kNoError) {
    if (const int32_t index = FirstRefused(response.VarBinds(), in_v1)) {
      TurnIntoError(response, ErrorStatus::kNoSuchName, index);
    }
    return;
  }
  TurnIntoError(response, V1Status(response.Error()), response.ErrorIndex());
  for (VarBind& varbind : response.VarBinds()) {
    if (!in_v1(varbind)) varbind.value.SetType(AsnType::kNull);
  }
}

kwrt::Bytes EncodeOrTooBig(Message& response, std::span<uint8_t> buffer) {
  try {
    return EncodeMessage(response, buffer);
  } catch (const Exception& failure) {
    if (failure.Code() != Exception::kBufferOverflow) throw;
  }
  TurnIntoError(response, ErrorStatus::kTooBig, 0);
  return EncodeMessage(response, buffer);
}

}  // namespace

kwrt::Bytes EncodeResponse(Message& response, std::span<uint8_t> buffer) {
  if (response.GetVersion() == Version::kV1) MapToV1(response);
  if (response.Error() == ErrorStatus::kGenErr) {
    TurnIntoError(response, ErrorStatus::kGenErr, response.ErrorIndex());
  }
  try {
    return EncodeOrTooBig(response, buffer);
  } catch (const Exception&) {
    const int32_t index = FirstRefused(response.VarBinds(),
                                       [](const VarBind& varbind) { return IsEncodable(varbind); });
    if (index == 0) throw;
    TurnIntoError(response, ErrorStatus::kGenErr, AskedAt(response, index));
  }
  return EncodeOrTooBig(response, buffer);
}

}  // namespace snmp
