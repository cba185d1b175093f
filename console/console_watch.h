#pragma once

#include "platform/snmp/watch.h"

namespace velmora {

/// Finds console requests among the datagrams that are not SNMP messages.
class CConsoleWatch : public snmp::Watch {
 public:
  CConsoleWatch() : Watch(Scope::kExceptionsOnly) {}

  void OnExcept(const snmp::Message& message, const snmp::Exception& exception) override;
};

}  // namespace velmora
