/*
 * Keeps one prototype for each request type and gives every caller of Create a clone, so that two
 * muxes do not share a reader's scratch varbind.
 */
#include "snmp/processors/factory.h"

#include "snmp/processors/get_bulk.h"
#include "snmp/processors/read.h"
#include "snmp/processors/set.h"

namespace velmora {

CSnmpSinkFactory::CSnmpSinkFactory(CMib& registry) {
  prototypes_[snmp::PduType::kGet] = std::make_unique<CSnmpGet>(registry);
  prototypes_[snmp::PduType::kGetNext] = std::make_unique<CSnmpGetNext>(registry);
  prototypes_[snmp::PduType::kGetBulk] = std::make_unique<CSnmpGetBulk>(registry);
  prototypes_[snmp::PduType::kSet] = std::make_unique<CSnmpSet>(registry);
}

std::unique_ptr<ISnmpSink> CSnmpSinkFactory::Create(snmp::PduType type) const {
  const auto found = prototypes_.find(type);
  // Using find keeps an unknown type from adding an empty entry.
  return found == prototypes_.end() ? nullptr : found->second->Clone();
}

}  // namespace velmora
