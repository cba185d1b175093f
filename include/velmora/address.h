/// IPv4 addresses and endpoints.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include <velmora/export.h>

namespace vok {

class KW_API IpAddr {
 public:
  /// 0.0.0.0.
  constexpr IpAddr() = default;
  /// From a number whose most significant byte is the first octet.
  constexpr explicit IpAddr(uint32_t number) : number_(number) {}
  /// From four dotted decimal numbers; any other text gives an address that is not valid.
  explicit IpAddr(std::string_view dotted);

  constexpr bool IsValid() const { return valid_; }
  /// The number whose most significant byte is the first octet; 0 when not valid.
  constexpr uint32_t GetAddr() const { return number_; }
  /// The address in network byte order, as sockets take it.
  uint32_t Addr4() const;
  std::string ToChar() const;

  friend constexpr auto operator<=>(const IpAddr&, const IpAddr&) = default;

 private:
  uint32_t number_ = 0;
  bool valid_ = true;
};

inline constexpr IpAddr IPADDRANY;
inline constexpr IpAddr IPADDRLOOPBACK{0x7F000001};

/// Ordered by address, then by port.
struct IpEndpoint {
  IpAddr address;
  uint16_t port = 0;

  friend constexpr auto operator<=>(const IpEndpoint&, const IpEndpoint&) = default;
};

}  // namespace vok
