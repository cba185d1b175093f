#include "platform/snmp/responder.h"

#include <algorithm>

#include "platform/snmp/counting.h"
#include "platform/snmp/response.h"
#include "platform/snmp/stack_interface.h"
#include "platform/snmp/usm.h"

namespace snmp {
namespace {

bool IsRequest(PduType type) {
  return type == PduType::kGet || type == PduType::kGetNext || type == PduType::kGetBulk ||
         type == PduType::kSet;
}

// RFC 3412, 6.4: the flag decides only for a PDU that cannot be read. So a Report never draws a
// Report. An Inform may be a discovery probe, but beyond the security model it is just dropped.
bool EarnsReport(const Message& request, const Exception& refusal) {
  if (request.GetVersion() != Version::kV3) return false;
  if (request.Type() == PduType::kNone) return request.V3().reportable;
  if (request.Type() == PduType::kInform) return refusal.Code() != Exception::kUnknownPduHandler;
  return IsRequest(request.Type());
}

}  // namespace

const TargetPtr& Responder::DiscoveryUser() {
  if (!discovery_user_ && lookup_) discovery_user_ = lookup_->RetrieveTarget(Message());
  return discovery_user_;
}

void Responder::Admit(Message& request, const SecuredParts& parts) {
  if (request.GetVersion() == Version::kV3) Verify(request, parts);
  // Its type counts once it has been processed, which the reply shows.
  CountDelivered(request);
  // There is no proxy here, so no other engine's contexts.
  const std::string& context_engine = request.V3().contextEngineId;
  if (!IsRequest(request.Type()) ||
      (!context_engine.empty() && context_engine != request.EngineId())) {
    throw Exception(Exception::kUnknownPduHandler);
  }
  request.RememberRequest();
}

void Responder::Verify(Message& request, const SecuredParts& parts) {
  if (!DiscoveryUser() || request.EngineId() != DiscoveryUser()->EngineId()) {
    throw Exception(Exception::kUnknownEngineId);
  }
  TargetPtr user = lookup_->RetrieveTarget(request);
  Authenticate(request, parts, user);

  const SecLevel level = request.V3().securityLevel;
  if (level != SecLevel::kNoAuthNoPriv && !InLocalTimeWindow(request.V3(), *user)) {
    request.SetUser(std::move(user));  // The Report is authenticated.
    throw Exception(Exception::kNotInTimeWindow);
  }
  if (level == SecLevel::kAuthPriv) {
    DecryptPdu(request, parts, *user, plaintext_);
    StackInterface::Instance().GetWatches().OnDecode(request);
  }
  request.SetUser(std::move(user));
}

// RFC 3412, 7.1, step 3.
void Responder::Report(const Message& request, const Exception& refusal) {
  auto counter = ReportVarBind(refusal);
  if (!counter || !EarnsReport(request, refusal) || !DiscoveryUser()) return;

  Message report;
  report.SetSource(request.Destination());
  report.SetDestination(request.Source());
  report.SetVersion(Version::kV3);
  report.V3().msgId = request.V3().msgId;
  transmitter_.Stamp(report, false);
  if (request.User()) {
    report.SetUser(request.User());
    report.V3().securityLevel = refusal.Code() == Exception::kNotInTimeWindow
                                    ? SecLevel::kAuthNoPriv
                                    : request.V3().securityLevel;
  } else {
    report.SetUser(DiscoveryUser());
    report.SetUserName(request.UserName());
  }
  report.SetType(PduType::kReport);
  report.SetRequestId(request.RequestId());
  report.AddVarBind(std::move(*counter));
  transmitter_.Send(report);
}

bool Responder::Reply(Message& reply, bool more_follow) {
  // Anything else would be an echo, which two agents could bounce between them for ever.
  if (reply.Type() != PduType::kResponse) return false;
  // Whether or not the response fits, the request has been processed (RFC 3418, snmpInGetRequests
  // and the like): a Set has been done.
  CountProcessed(reply.RequestType());

  size_t limit = transmitter_.MaxSize();
  if (reply.GetVersion() == Version::kV3 && reply.V3().maxSize > 0) {
    limit = std::min(limit, static_cast<size_t>(reply.V3().maxSize));
  }
  transmitter_.Stamp(reply, false);

  SendBuffer buffer;
  kwrt::Bytes encoded;
  try {
    encoded = EncodeResponse(reply, std::span(buffer).last(limit));
  } catch (const Exception& failure) {
    if (failure.Code() == Exception::kBufferOverflow) {
      SnmpStats::Instance().Add(SnmpStats::kSilentDrops);
    }
    StackInterface::Instance().GetWatches().OnExcept(reply, failure);
    return false;
  }
  // Before the reply leaves, since the manager's next request may already use new keys.
  if (reply.User() && lookup_) lookup_->UpdateTarget(*reply.User(), reply);
  return transmitter_.SendEncoded(reply, encoded, more_follow);
}

}  // namespace snmp
