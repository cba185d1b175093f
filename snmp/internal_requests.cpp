/*
 * Runs reads and sets that start inside the agent. The C functions at the end take the MIB lock,
 * find the engine's CSnmpConsole and call GetVar, GetNextVar or SetVar on it, which turn
 * exceptions into a varbind type or an error status. The functions that return an int give 1 once
 * the request has run, whatever its outcome, and 0 for a null argument or when there is no engine.
 */
#include "snmp/internal_requests.h"

#include <velmora/master_agent.h>

#include "foundation/translator.h"
#include "snmp/engine.h"

namespace velmora {

using snmp::PduType;

CSnmpConsole::CSnmpConsole(const CSnmpSinkFactory& factory) {
  for (const PduType type : {PduType::kGet, PduType::kGetNext, PduType::kSet}) {
    AddSink(type, factory.Create(type));
  }
}

void CSnmpConsole::GetVar(KW_VARBIND_T& vb) { Read(vb, PduType::kGet, KW_ASN_NOSUCHINSTANCE); }

void CSnmpConsole::GetNextVar(KW_VARBIND_T& vb) {
  Read(vb, PduType::kGetNext, KW_ASN_ENDOFMIBVIEW);
}

void CSnmpConsole::Read(KW_VARBIND_T& vb, PduType type, int type_on_failure) {
  try {
    CSnmpContext context;
    context.operation = KW_OPERATION_READ;
    ProcessVarBind(vb, type, context);
  } catch (...) {
    // What the callback left would pass for a value, and a walk would ask for it again for ever.
    KWVarBindSetType(&vb, type_on_failure);
  }
}

snmp::ErrorStatus CSnmpConsole::SetVar(KW_VARBIND_T& vb) {
  try {
    snmp::Message message;
    message.SetType(PduType::kSet);
    snmp::VarBind& wanted = message.VarBinds().emplace_back();
    Translator::TranslateVarBind(wanted, vb);
    // The caller's varbind is emptied and refilled from the translated copy before the Set runs,
    // so afterwards it holds the requested value.
    KWVarBindFree(&vb);
    Translator::TranslateVarBind(vb, wanted);
    ProcessPdu(message);
    // The outcome is what the processor wrote into the message, not the result of ProcessPdu.
    return message.Error();
  } catch (...) {
    return snmp::ErrorStatus::kGenErr;
  }
}

namespace {

/// Calls `request` with the front end under the MIB lock. Returns 0 when there is no engine.
template <typename Request>
int WithFrontEnd(Request request) {
  if (!master) return 0;
  // Held until the request returns, so the engine cannot be freed between the lookup and its use.
  const MibLock lock;
  const CSnmpSys* engine = master->GetSnmpSys();
  if (!engine || !engine->GetSnmpConsole()) return 0;
  request(*engine->GetSnmpConsole());
  return 1;
}

int ReadEach(KW_VARBIND_T* first, int count, void (CSnmpConsole::*read)(KW_VARBIND_T&)) {
  return WithFrontEnd([&](CSnmpConsole& front_end) {
    // One lock spans the whole list. An empty list runs nothing and still counts as success.
    for (int i = 0; i < count; ++i) (front_end.*read)(first[i]);
  });
}

}  // namespace
}  // namespace velmora

using velmora::CSnmpConsole;
using velmora::ReadEach;

int KWMibGet(KW_VARBIND_T* vb) { return vb && ReadEach(vb, 1, &CSnmpConsole::GetVar); }

int KWMibGetNext(KW_VARBIND_T* vb) { return vb && ReadEach(vb, 1, &CSnmpConsole::GetNextVar); }

int KWMibMultiGet(KW_VARBINDLIST_T* list) {
  return list && ReadEach(list->vb, list->count, &CSnmpConsole::GetVar);
}

int KWMibMultiGetNext(KW_VARBINDLIST_T* list) {
  return list && ReadEach(list->vb, list->count, &CSnmpConsole::GetNextVar);
}

int KWMibSet(KW_VARBIND_T* vb, int* status) {
  if (!vb) return 0;
  return velmora::WithFrontEnd([&](CSnmpConsole& front_end) {
    const snmp::ErrorStatus outcome = front_end.SetVar(*vb);
    // Written only when the request has run; on a return of 0 the caller's status keeps its old
    // value.
    if (status) *status = static_cast<int>(outcome);
  });
}

void KWMibLock() {
  if (velmora::master) velmora::master->LockMib();
}

void KWMibUnlock() {
  if (velmora::master) velmora::master->UnlockMib();
}
