// The requests that the benchmarks send.
#pragma once

#include <cstddef>
#include <string>

#include <velmora/snmp/message.h>

namespace velmora::bench {

inline constexpr int kBulkVarBinds = 48;

/// The console lines for an agent that answers all the requests below.
extern const char kAccessScript[];

/// The instance of one of the bench_scalars module's objects.
snmp::ObjectId Scalar(unsigned number);

snmp::Message Get(const snmp::ObjectId& name);
snmp::Message GetBulk(const snmp::ObjectId& name);

/// SHA and DES, for an engine that has just booted for the first time.
snmp::TargetPtr User(const std::string& engine_id);
snmp::Message SecuredGet(const snmp::ObjectId& name, snmp::TargetPtr user);

/// Throws unless `datagram` answers `request` without an error and with `values` values.
void CheckAnswer(const snmp::Message& request, const std::string& datagram, size_t values);

}  // namespace velmora::bench
