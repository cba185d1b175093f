#pragma once

#include "snmp/processors/sink.h"

namespace velmora {

/// Sets all of a request's varbinds or none. The varbinds of the message stay as they came. It
/// keeps no state, since a callback may make a Set of its own.
class CSnmpSet : public ISnmpSink {
 public:
  explicit CSnmpSet(CMib& registry) : ISnmpSink(registry) {}

  std::unique_ptr<ISnmpSink> Clone() const override { return std::make_unique<CSnmpSet>(mib_); }
  bool OnPdu(snmp::Message& message) override;
  bool OnVarBind(KW_VARBIND_T& /*vb*/, CSnmpContext& /*context*/) override { return false; }
};

}  // namespace velmora
