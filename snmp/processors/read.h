#pragma once

#include "foundation/records.h"
#include "snmp/processors/sink.h"

namespace velmora {

/// What the processors that read have in common: each varbind is answered by a step of its own.
class ReadProcessor : public ISnmpSink {
 public:
  bool OnPdu(snmp::Message& message) override;

 protected:
  using ISnmpSink::ISnmpSink;

  /// Step, with a refusal or a failed callback put into the message as the error at `position`.
  bool Answer(snmp::VarBind& vb, CSnmpContext& context, snmp::Message& message, int32_t position);

  /// Replaces `vb`, whose name the requester may read, by its answer; unless the result refuses.
  virtual vacm::VACM_STATUS_T Step(snmp::VarBind& vb, CSnmpContext& context,
                                   snmp::Version version) = 0;

  /// The varbind on which the registry works, with the given name. Its storage serves one step
  /// after the other; a callback's internal requests bring their own varbinds.
  KW_VARBIND_T& Scratch(const snmp::ObjectId& name);

 private:
  ScopedVarBind scratch_;
};

class CSnmpGet : public ReadProcessor {
 public:
  explicit CSnmpGet(CMib& registry) : ReadProcessor(registry) {}

  std::unique_ptr<ISnmpSink> Clone() const override { return std::make_unique<CSnmpGet>(mib_); }
  bool OnVarBind(KW_VARBIND_T& vb, CSnmpContext& context) override;

 protected:
  vacm::VACM_STATUS_T Step(snmp::VarBind& vb, CSnmpContext& context,
                           snmp::Version version) override;
};

class CSnmpGetNext : public ReadProcessor {
 public:
  explicit CSnmpGetNext(CMib& registry) : ReadProcessor(registry) {}

  std::unique_ptr<ISnmpSink> Clone() const override { return std::make_unique<CSnmpGetNext>(mib_); }
  bool OnVarBind(KW_VARBIND_T& vb, CSnmpContext& context) override;

 protected:
  /// Passes over what lies outside the requester's view, and in SNMPv1 over Counter64 (RFC 3584,
  /// 4.2.2.1). `vb` sees none of that: at the end of the view it keeps its name.
  vacm::VACM_STATUS_T Step(snmp::VarBind& vb, CSnmpContext& context,
                           snmp::Version version) override;
};

}  // namespace velmora
