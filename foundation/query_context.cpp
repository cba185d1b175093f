#include "foundation/query_context.h"

#include <cstring>

#include "platform/runtime/text.h"
#include "platform/snmp/clock.h"

namespace velmora {
namespace {

char* Keep(const std::string& name, std::string& storage) {
  storage = name.find('\0') == std::string::npos ? name : kwrt::Printable(name);
  return storage.data();
}

}  // namespace

CSnmpContext::CSnmpContext() : KW_QUERY_CONTEXT_T{} {
  timestamp = snmp::UpTime();
  KWOctetStringInit(&sourceAddr);
}

CSnmpContext::CSnmpContext(const snmp::Message& message) : CSnmpContext() {
  requestId = message.RequestId();
  if (!message.Community().empty()) community = Keep(message.Community(), community_);
  SetSource(message.Source().address);
  if (message.GetVersion() != snmp::Version::kV3) return;

  const snmp::V3Header& header = message.V3();
  securityName = Keep(header.userName, security_name_);
  if (!header.contextName.empty()) contextName = Keep(header.contextName, context_name_);
  securityModel = static_cast<int>(header.securityModel);
  securityLevel = static_cast<int>(header.securityLevel);
}

CSnmpContext::~CSnmpContext() { KWOctetStringFree(&sourceAddr); }

// The string only borrows its octets, which spares every request an allocation.
void CSnmpContext::SetSource(vok::IpAddr address) {
  const uint32_t octets = address.Addr4();
  std::memcpy(source_.data(), &octets, sizeof octets);
  sourceAddr = {source_.data(), sizeof octets, 0};
}

}  // namespace velmora
