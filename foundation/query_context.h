#pragma once

#include <array>
#include <string>

#include <velmora/address.h>
#include <velmora/mib.h>
#include <velmora/snmp/message.h>

namespace velmora {

/// A KW_QUERY_CONTEXT_T that owns its texts and its source address. The operation is the caller's
/// to set; the object's arcs stay the registry's.
class CSnmpContext : public KW_QUERY_CONTEXT_T {
 public:
  /// For an internal request: no source address, community or security name.
  CSnmpContext();
  /// A name with a NUL in it is carried in its escaped form (kwrt::Printable), so that it is never
  /// taken for the text before the NUL.
  explicit CSnmpContext(const snmp::Message& message);
  ~CSnmpContext();
  CSnmpContext(const CSnmpContext&) = delete;
  CSnmpContext& operator=(const CSnmpContext&) = delete;

 private:
  void SetSource(vok::IpAddr address);

  std::string community_;
  std::string security_name_;
  std::string context_name_;
  std::array<unsigned char, 5> source_{};  // Four octets and the NUL that follows every string.
};

}  // namespace velmora
