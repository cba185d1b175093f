/*
 * Asks the view-based access control about a name on behalf of the PDU processors, and turns a
 * refusal into an error in the response or into an exception.
 */
#include "snmp/processors/sink.h"

#include <velmora/snmp/exception.h>

namespace velmora {

bool ISnmpSink::Admit(vacm::VACM_TYPE_T type, const snmp::ObjectId& name,
                      const CSnmpContext& context, snmp::Message& message, int32_t position) {
  if (!context.securityName) return true;  // Views apply to SNMPv3 alone.
  const vacm::VACM_STATUS_T status = vacm::AccessAllowed(context, type, name);
  HandleVACMStatus(status, message, position);
  return status == vacm::kAccessAllowed;
}

void ISnmpSink::HandleVACMStatus(vacm::VACM_STATUS_T status, snmp::Message& message,
                                 int32_t position) {
  switch (status) {
    case vacm::kAccessAllowed:
      break;
    case vacm::kNotInView:
      message.SetError(snmp::ErrorStatus::kAuthorizationError, position);
      break;
    case vacm::kNoSuchView:
    case vacm::kNoGroupName:
    case vacm::kNoAccessEntry:
      // These refusals concern the requester's rights as a whole and no single varbind, hence the
      // index 0.
      message.SetError(snmp::ErrorStatus::kAuthorizationError, 0);
      break;
    case vacm::kNoSuchContext:
      // An unknown context gets no error status; the exception ends the processing of the request.
      throw snmp::Exception(snmp::Exception::kUnknownPduHandler);
  }
}

}  // namespace velmora
