#pragma once

#include <map>
#include <memory>

#include "snmp/processors/sink.h"

namespace velmora {

/// Makes the processors of Get, GetNext, GetBulk and Set on one registry.
class CSnmpSinkFactory {
 public:
  explicit CSnmpSinkFactory(CMib& registry);

  /// Null for any other type.
  std::unique_ptr<ISnmpSink> Create(snmp::PduType type) const;

 private:
  std::map<snmp::PduType, std::unique_ptr<ISnmpSink>> prototypes_;
};

}  // namespace velmora
