#include "platform/net/dlpi.h"

#include <cerrno>
#include <utility>

namespace net {
namespace {

DlpiAnswer Refusal(const DlpiRequest& request, DlpiError error) {
  return {.primitive = DL_ERROR_ACK, .failed_primitive = request.primitive, .error = error};
}

}  // namespace

DlpiName SplitDlpiName(std::string_view interface) {
  const size_t digits = interface.find_last_not_of("0123456789") + 1;
  return {"/dev/" + std::string(interface.substr(0, digits)),
          std::string(interface.substr(digits))};
}

bool DlpiStream::Open(std::string_view path) {
  units_ = DiscoverInterfaces();
  std::erase_if(units_,
                [&](const HostInterface& unit) { return SplitDlpiName(unit.name).path != path; });
  if (units_.empty()) errno = ENOENT;
  return !units_.empty();
}

bool DlpiStream::Put(const DlpiRequest& request) {
  if (units_.empty()) {
    errno = EBADF;
    return false;
  }
  answer_ = Answer(request);
  return true;
}

std::optional<DlpiAnswer> DlpiStream::Get() {
  if (!answer_) errno = EAGAIN;
  return std::exchange(answer_, std::nullopt);
}

DlpiAnswer DlpiStream::Answer(const DlpiRequest& request) {
  if (request.primitive == DL_ATTACH_REQ) {
    for (const HostInterface& unit : units_) {
      if (SplitDlpiName(unit.name).unit != request.unit) continue;
      attached_ = unit;
      return {.primitive = DL_OK_ACK};
    }
    return Refusal(request, DL_BADPPA);
  }
  if (request.primitive != DL_PHYS_ADDR_REQ) return Refusal(request, DL_NOTSUPPORTED);
  if (!attached_) return Refusal(request, DL_OUTSTATE);
  return {.primitive = DL_PHYS_ADDR_ACK, .address = attached_->physical_address};
}

}  // namespace net
