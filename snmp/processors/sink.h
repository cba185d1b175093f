#pragma once

#include <cstdint>
#include <memory>

#include <velmora/snmp/message.h>
#include <velmora/vacm.h>

#include "foundation/query_context.h"
#include "mib/registry.h"

namespace velmora {

/// The processor of one kind of PDU. It runs with the MIB lock held, and has a request dropped
/// without a response by throwing snmp::Exception.
class ISnmpSink {
 public:
  virtual ~ISnmpSink() = default;

  /// Another processor of the same class on the same registry.
  virtual std::unique_ptr<ISnmpSink> Clone() const = 0;
  /// Leaves the varbinds and the error of the response in the message.
  virtual bool OnPdu(snmp::Message& message) = 0;
  /// One step on the registry, without access control. False where the PDU has no such step.
  virtual bool OnVarBind(KW_VARBIND_T& vb, CSnmpContext& context) = 0;

 protected:
  explicit ISnmpSink(CMib& registry) : mib_(registry) {}

  /// Asks the access decision about a name of the request. A refusal goes into the response.
  static bool Admit(vacm::VACM_TYPE_T type, const snmp::ObjectId& name, const CSnmpContext& context,
                    snmp::Message& message, int32_t position);

  /// Puts a refusal of the varbind at `position`, counted from 1, into the response (RFC
  /// 3413, 3.2).
  static void HandleVACMStatus(vacm::VACM_STATUS_T status, snmp::Message& message,
                               int32_t position);

  CMib& mib_;
};

}  // namespace velmora
