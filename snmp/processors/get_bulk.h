#pragma once

#include <cstddef>

#include "snmp/processors/read.h"

namespace velmora {

/// Repeats the steps of GetNext for as long as they fit into the response (RFC 3416, 4.2.3).
class CSnmpGetBulk : public CSnmpGetNext {
 public:
  using CSnmpGetNext::CSnmpGetNext;

  std::unique_ptr<ISnmpSink> Clone() const override { return std::make_unique<CSnmpGetBulk>(mib_); }
  bool OnPdu(snmp::Message& message) override;

 private:
  void Fill(snmp::Message& message, size_t& count);
};

}  // namespace velmora
