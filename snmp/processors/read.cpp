/*
 * Answers Get and GetNext. OnPdu takes the varbinds in order: Admit checks the name, Answer runs
 * Step and turns a refusal into an error, and the first failure ends the loop. Step works on a
 * reused scratch varbind and translates the result into the message. OnVarBind is the bare
 * registry call, without the view check.
 */
#include "snmp/processors/read.h"

#include <velmora/snmp/exception.h>

#include "foundation/translator.h"

namespace velmora {
namespace {

[[noreturn]] void RefuseCommunity(KW_VARBIND_T& vb) {
  KWVarBindFree(&vb);
  throw snmp::Exception(snmp::Exception::kBadCommunityUse);
}

}  // namespace

bool ReadProcessor::OnPdu(snmp::Message& message) {
  CSnmpContext context(message);
  context.operation = KW_OPERATION_READ;
  int32_t position = 0;
  for (snmp::VarBind& vb : message.VarBinds()) {
    // Positions count from 1, so a failure at the third varbind is reported as index 3.
    if (!Admit(vacm::kRead, vb.name, context, message, ++position)) break;
    if (!Answer(vb, context, message, position)) break;
    // SNMPv1 has no exception values, so a missing second varbind becomes noSuchName with index 2.
    if (message.GetVersion() == snmp::Version::kV1 && vb.value.IsException()) {
      if (message.Type() == snmp::PduType::kGet) message.ClearValues();
      message.SetError(snmp::ErrorStatus::kNoSuchName, position);
      break;
    }
  }
  return true;
}

bool ReadProcessor::Answer(snmp::VarBind& vb, CSnmpContext& context, snmp::Message& message,
                           int32_t position) {
  try {
    const vacm::VACM_STATUS_T status = Step(vb, context, message.GetVersion());
    if (status == vacm::kAccessAllowed) return true;
    HandleVACMStatus(status, message, position);
  } catch (const CallbackFailure&) {
    message.SetError(snmp::ErrorStatus::kGenErr, position);
  }
  return false;
}

KW_VARBIND_T& ReadProcessor::Scratch(const snmp::ObjectId& name) {
  // In a walk, the answer of one step is the name of the next.
  if (!SameArcs(Arcs(scratch_.oid), name.Arcs())) {
    KWObjidSet(&scratch_.oid, name.Data(), name.Length());
  }
  return scratch_;
}

bool CSnmpGet::OnVarBind(KW_VARBIND_T& vb, CSnmpContext& context) {
  if (!mib_.GetVar(vb, context)) RefuseCommunity(vb);
  return true;
}

vacm::VACM_STATUS_T CSnmpGet::Step(snmp::VarBind& vb, CSnmpContext& context,
                                   snmp::Version /*version*/) {
  KW_VARBIND_T& answer = Scratch(vb.name);
  // The result needs no test: OnVarBind returns true or throws.
  OnVarBind(answer, context);
  Translator::TranslateVarBind(vb, answer);
  return vacm::kAccessAllowed;
}

bool CSnmpGetNext::OnVarBind(KW_VARBIND_T& vb, CSnmpContext& context) {
  if (!mib_.GetNextVar(vb, context)) RefuseCommunity(vb);
  return true;
}

vacm::VACM_STATUS_T CSnmpGetNext::Step(snmp::VarBind& vb, CSnmpContext& context,
                                       snmp::Version version) {
  KW_VARBIND_T& next = Scratch(vb.name);
  // Each further turn starts from the row just passed over. If .5 is hidden and .6 is readable, a
  // request for .4 finds .5, goes on to .6, and only then changes the caller's varbind.
  for (;;) {
    OnVarBind(next, context);
    if (next.value.type == KW_ASN_ENDOFMIBVIEW) {
      vb.value.SetType(snmp::AsnType::kEndOfMibView);
      return vacm::kAccessAllowed;
    }
    if (version == snmp::Version::kV1 && next.value.type == KW_ASN_COUNTER64) continue;

    // Without a security name no view applies, and the row found is the answer.
    if (context.securityName) {
      const auto status = vacm::AccessAllowed(context, vacm::kRead, snmp::ObjectId(Arcs(next.oid)));
      // The view exists, since it holds the name asked for: no row of it matches this one.
      if (status == vacm::kNotInView || status == vacm::kNoSuchView) continue;
      if (status != vacm::kAccessAllowed) return status;
    }
    Translator::TranslateVarBind(vb, next);
    return vacm::kAccessAllowed;
  }
}

}  // namespace velmora
