// As much of the Data Link Provider Interface as it takes to learn a physical address. An
// interface is a unit of a driver: eth0 is unit "0" of /dev/eth.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/discovery.h"

namespace net {

enum DlpiPrimitive : uint32_t {
  DL_ERROR_ACK = 0x05,
  DL_OK_ACK = 0x06,
  DL_ATTACH_REQ = 0x0b,
  DL_PHYS_ADDR_REQ = 0x31,
  DL_PHYS_ADDR_ACK = 0x32,
};

enum DlpiError : uint32_t { DL_OUTSTATE = 0x03, DL_BADPPA = 0x08, DL_NOTSUPPORTED = 0x12 };

struct DlpiRequest {
  DlpiPrimitive primitive;
  std::string unit;  ///< As digits, since veth1 and veth01 are two interfaces.
};

struct DlpiAnswer {
  DlpiPrimitive primitive;
  std::string address;
  // Of a DL_ERROR_ACK:
  DlpiPrimitive failed_primitive;
  DlpiError error;
  long system_error;
};

struct DlpiName {
  std::string path;
  std::string unit;
};

DlpiName SplitDlpiName(std::string_view interface);

/// Every failure sets errno.
class DlpiStream {
 public:
  bool Open(std::string_view path);
  bool Put(const DlpiRequest& request);
  std::optional<DlpiAnswer> Get();

 private:
  DlpiAnswer Answer(const DlpiRequest& request);

  std::vector<HostInterface> units_;
  std::optional<HostInterface> attached_;
  std::optional<DlpiAnswer> answer_;
};

}  // namespace net
