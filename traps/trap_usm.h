#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/runtime/sync.h"
#include "platform/snmp/target_lookup.h"

namespace velmora {

class UserStore;

/// Finds the remote user who secures an SNMPv3 inform, and keeps what remote engines report.
class TrapUSM final : public snmp::TargetLookup {
 public:
  TrapUSM();

  snmp::TargetPtr RetrieveTarget(const snmp::Message& request) const override;
  void UpdateTarget(const snmp::Target& reported, const snmp::Message& request) override;

  /// Files the request id with the user of the inform's name at its destination, if there is one.
  void AddLookup(int32_t request_id, const snmp::Message& inform);
  void RemoveLookup(int32_t request_id);

  /// The answer to the probe `request_id` goes into `target`, until WaitForDiscover returns.
  void AddDiscoverTarget(snmp::Target& target, int32_t request_id);
  /// Waits for that answer, or for `TrapDiscoverTimeout`. The mutex must be free.
  void WaitForDiscover();

 private:
  struct RemoteUser {
    std::string engine_id;
    std::string name;
  };
  struct Discovery {
    int32_t request_id;
    snmp::Target* target;
  };

  UserStore& users_;
  const vok::Ticks discovery_timeout_;
  vok::Event discovered_;

  // Guarded by Mutex().
  std::map<int32_t, RemoteUser> requests_;
  std::optional<Discovery> discovery_;
};

}  // namespace velmora
