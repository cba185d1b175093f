#include "mib/location.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "foundation/objid.h"

namespace velmora {

// Every field is stored with release and loaded with acquire, so a reader that sees any part of a
// write also sees the odd sequence number that went before it.

// Two arcs go into each word, which halves the stores that every callback costs.
void Location::Identifier::Store(const KW_OBJID_T& oid) {
  const auto kept = Arcs(oid).first(std::min(oid.len, KW_MAXOIDLEN));
  size_t i = 0;
  for (; i + 1 < kept.size(); i += 2) {
    pairs[i / 2].store(kept[i] | uint64_t{kept[i + 1]} << kArcBits, std::memory_order_release);
  }
  if (i < kept.size()) pairs[i / 2].store(kept[i], std::memory_order_release);
  length.store(static_cast<int>(kept.size()), std::memory_order_release);
}

std::string Location::Identifier::Text() const {
  std::vector<unsigned> copy(length.load(std::memory_order_acquire));
  for (size_t i = 0; i < copy.size(); ++i) {
    copy[i] =
        static_cast<unsigned>(pairs[i / 2].load(std::memory_order_acquire) >> (i % 2 * kArcBits));
  }
  return ToText(copy);
}

void Location::Enter(const char* operation, const KW_OBJID_T& request, const KW_OBJID_T& object) {
  const unsigned sequence = sequence_.load(std::memory_order_relaxed);
  sequence_.store(sequence + 1, std::memory_order_relaxed);
  operation_.store(operation, std::memory_order_release);
  request_.Store(request);
  object_.Store(object);
  sequence_.store(sequence + 2, std::memory_order_release);
}

void Location::Leave() { request_.length.store(0, std::memory_order_release); }

std::string Location::Describe() const {
  for (;; std::this_thread::yield()) {
    const unsigned sequence = sequence_.load(std::memory_order_acquire);
    const char* operation = operation_.load(std::memory_order_acquire);
    const std::string request = request_.Text();
    const std::string object = object_.Text();
    if (sequence % 2 != 0 || sequence != sequence_.load(std::memory_order_relaxed)) continue;

    if (request.empty()) return {};
    return std::string(operation).append(" ").append(request).append(" passed to module ") + object;
  }
}

}  // namespace velmora
