#pragma once

#include "platform/snmp/watch.h"

namespace velmora {

/// Finds console requests among the datagrams that are not SNMP messages.
class CConsoleWatch : public snmp::Watch {
 public:
  void OnReceive(const snmp::Message&) override {}
  void OnDecode(const snmp::Message&) override {}
  void OnSend(const snmp::Message&) override {}
  void OnExcept(const snmp::Message& message, const snmp::Exception& exception) override;
};

}  // namespace velmora
