#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include <velmora/export.h>

namespace snmp {

/// The stack's counters, which start again with each boot cycle. Any thread may use them.
class KW_API SnmpStats {
 public:
  enum Counter {
    // The snmp group (RFC 3418), with the counters that it took over from RFC 1213.
    kInPkts,
    kOutPkts,
    kInBadVersions,
    kInBadCommunityNames,
    kInBadCommunityUses,
    kInAsnParseErrs,
    kInTooBigs,
    kInNoSuchNames,
    kInBadValues,
    kInReadOnlys,
    kInGenErrs,
    kInTotalReqVars,
    kInTotalSetVars,
    kInGetRequests,
    kInGetNexts,
    kInSetRequests,
    kInGetResponses,
    kInTraps,
    kOutTooBigs,
    kOutNoSuchNames,
    kOutBadValues,
    kOutGenErrs,
    kOutGetRequests,
    kOutGetNexts,
    kOutSetRequests,
    kOutGetResponses,
    kOutTraps,
    kSilentDrops,
    kProxyDrops,
    // snmpMPDStats (RFC 3412).
    kUnknownSecurityModels,
    kInvalidMsgs,
    kUnknownPduHandlers,
    // usmStats (RFC 3414).
    kUnsupportedSecLevels,
    kNotInTimeWindows,
    kUnknownUserNames,
    kUnknownEngineIds,
    kWrongDigests,
    kDecryptionErrors,
    kCounterCount
  };

  static SnmpStats& Instance();

  uint32_t Get(Counter counter) const {
    return cells_[counter].value.load(std::memory_order_relaxed);
  }
  void Add(Counter counter, uint32_t count = 1) {
    cells_[counter].value.fetch_add(count, std::memory_order_relaxed);
  }
  void Reset();

 private:
  // The receiving and the answering thread count side by side: a cache line for each counter.
  struct alignas(64) Cell {
    std::atomic<uint32_t> value{0};
  };

  std::array<Cell, kCounterCount> cells_;
};

}  // namespace snmp
