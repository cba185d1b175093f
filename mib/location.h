#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

#include <velmora/values.h>

namespace velmora {

/// Says which MIB callback is running. The holder of the MIB lock writes it around every callback
/// and any thread may read it, so it is a sequence lock: the writer never waits, and a reader that
/// overlapped a write reads again.
class Location {
 public:
  /// `operation` must be a literal.
  void Enter(const char* operation, const KW_OBJID_T& request, const KW_OBJID_T& object);
  void Leave();

  /// Empty while no callback runs.
  std::string Describe() const;

 private:
  struct Identifier {
    void Store(const KW_OBJID_T& oid);
    std::string Text() const;

    static constexpr unsigned kArcBits = 32;
    static_assert(std::numeric_limits<unsigned>::digits == kArcBits);

    std::atomic<int> length = 0;
    /// Arc 2i in the low half of word i, arc 2i+1 in the high half.
    std::array<std::atomic<uint64_t>, (KW_MAXOIDLEN + 1) / 2> pairs{};
  };

  /// Odd during a write.
  std::atomic<unsigned> sequence_ = 0;
  std::atomic<const char*> operation_ = "";
  Identifier request_;
  Identifier object_;
};

}  // namespace velmora
