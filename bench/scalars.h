// What the module bench_scalars offers.
#pragma once

namespace velmora::bench {

/// Object n, from 1, is this prefix and n; its one instance, 0, is a Counter32 of n.
inline constexpr char kScalarsPrefix[] = ".1.3.6.1.4.1.48213.99.7";

/// The init.cfg key for the number of objects.
inline constexpr char kScalarsKey[] = "BenchScalars";

}  // namespace velmora::bench
