#pragma once

#include <map>
#include <memory>

#include "snmp/processors/sink.h"

namespace velmora {

/// Hands each request to the processor of its PDU type. Needs the MIB lock.
class CSnmpMux {
 public:
  /// A type has one processor.
  void AddSink(snmp::PduType type, std::unique_ptr<ISnmpSink> sink);

  /// The processor's result; false when the type has none.
  bool ProcessPdu(snmp::Message& message);
  bool ProcessVarBind(KW_VARBIND_T& vb, snmp::PduType type, CSnmpContext& context);

 private:
  std::map<snmp::PduType, std::unique_ptr<ISnmpSink>> sinks_;
};

}  // namespace velmora
