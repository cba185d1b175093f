#pragma once

#include <cstdint>
#include <vector>

#include <velmora/snmp/exception.h>
#include <velmora/snmp/message.h>

#include "platform/snmp/decoder.h"
#include "platform/snmp/target_lookup.h"
#include "platform/snmp/transmitter.h"

namespace snmp {

/// The agent's side of a dispatcher: the authoritative engine of the requests that it gets.
class Responder {
 public:
  explicit Responder(Transmitter& transmitter) : transmitter_(transmitter) {}

  void SetLookup(TargetLookup& lookup) { lookup_ = &lookup; }

  /// Makes a decoded message ready for the request handler. Throws Exception when it is not for
  /// the handler. Like Report, for the dispatcher's thread alone.
  void Admit(Message& request, const SecuredParts& parts);
  /// Sends the Report, if any, that a refusal earns once it has been counted.
  void Report(const Message& request, const Exception& refusal);

  /// For any thread.
  bool Reply(Message& reply, bool more_follow);

 private:
  void Verify(Message& request, const SecuredParts& parts);
  const TargetPtr& DiscoveryUser();

  Transmitter& transmitter_;
  TargetLookup* lookup_ = nullptr;
  TargetPtr discovery_user_;
  std::vector<uint8_t> plaintext_;
};

}  // namespace snmp
