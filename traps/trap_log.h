#pragma once

#include <optional>

#include <velmora/snmp/message.h>

#include "platform/lanyx/lanyx.h"

namespace velmora {

/// The file with one line for each notification, when `TrapLogging` asks for it.
class TrapLog {
 public:
  TrapLog();

  void Write(const snmp::Message& message);

 private:
  std::optional<LanyxState> writer_;
};

}  // namespace velmora
