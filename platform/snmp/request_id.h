#pragma once

#include <cstdint>

#include "platform/runtime/secrets.h"

namespace snmp {

/// The bits of a request id. The one above them tells the message id of a second sending apart.
inline constexpr int32_t kRequestIdMask = (1 << 30) - 1;

/// Positive, and not to be guessed by someone who would forge the answer.
inline int32_t RandomRequestId() {
  int32_t id = 0;
  while (id == 0) {
    EntropyFill(&id, sizeof id);
    id &= kRequestIdMask;
  }
  return id;
}

}  // namespace snmp
