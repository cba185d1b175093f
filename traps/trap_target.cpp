#include <velmora/traps.h>

namespace velmora {

TrapTarget::TrapTarget(const TrapTarget& other) { *this = other; }

TrapTarget& TrapTarget::operator=(const TrapTarget& other) {
  if (this == &other) return *this;
  name = other.name;
  transport = other.transport;
  address = other.address;
  port = other.port;
  retries = other.retries;
  timeout = other.timeout;
  tags = other.tags;
  paramsName = other.paramsName;
  copied_params_ = other.params ? std::make_unique<TrapParams>(*other.params) : nullptr;
  params = copied_params_.get();
  dynamic = other.dynamic;
  community = other.community;
  owner = other.owner;
  index = other.index;
  version = other.version;
  fromScript = other.fromScript;
  return *this;
}

bool TrapTarget::operator<(const TrapTarget& other) const {
  if (index == 0) return other.index == 0 && name < other.name;
  return other.index == 0 || index < other.index;
}

}  // namespace velmora
