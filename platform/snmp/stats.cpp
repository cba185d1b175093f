/*
 * Provides the one SnmpStats, initialized before any code runs, and zeroes its counters.
 */
#include <velmora/snmp/stats.h>

namespace snmp {

SnmpStats& SnmpStats::Instance() {
  static constinit SnmpStats stats;
  return stats;
}

void SnmpStats::Reset() {
  for (Cell& cell : cells_) cell.value.store(0, std::memory_order_relaxed);
}

}  // namespace snmp
