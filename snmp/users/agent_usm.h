#pragma once

#include <velmora/user_store.h>

#include "platform/snmp/target_lookup.h"

namespace velmora {

/// Gives the stack the local users, for requests to the agent and for its traps. It must not
/// outlive the user store that exists when it is made.
class AgentUSM : public snmp::TargetLookup {
 public:
  AgentUSM() : store_(*UserStore::Instance()) {}

  snmp::TargetPtr RetrieveTarget(const snmp::Message& message) const override;
  /// Applies the user's deferred key changes.
  void UpdateTarget(const snmp::Target& target, const snmp::Message& message) override;

 private:
  UserStore& store_;
};

}  // namespace velmora
