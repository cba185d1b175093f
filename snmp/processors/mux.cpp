/*
 * Looks up a processor by PDU type and passes the request on; for a type without one, the message
 * or varbind stays untouched.
 */
#include "snmp/processors/mux.h"

#include <utility>

#include <velmora/log.h>

namespace velmora {

void CSnmpMux::AddSink(snmp::PduType type, std::unique_ptr<ISnmpSink> sink) {
  // Replaces and destroys an earlier processor of this type. It must not be null, since requests
  // call through it unchecked.
  sinks_[type] = std::move(sink);
  KWLog(KW_LOG_DEBUG, "[SNMP] Added PDU processor (type= 0x%02X)", static_cast<unsigned>(type));
}

bool CSnmpMux::ProcessPdu(snmp::Message& message) {
  const auto found = sinks_.find(message.Type());
  return found != sinks_.end() && found->second->OnPdu(message);
}

bool CSnmpMux::ProcessVarBind(KW_VARBIND_T& vb, snmp::PduType type, CSnmpContext& context) {
  const auto found = sinks_.find(type);
  return found != sinks_.end() && found->second->OnVarBind(vb, context);
}

}  // namespace velmora
