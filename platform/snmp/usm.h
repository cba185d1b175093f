// Incoming messages under the user-based security model (RFC 3414, 3.2), and its Reports.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <velmora/snmp/exception.h>
#include <velmora/snmp/message.h>

#include "platform/snmp/decoder.h"

namespace snmp {

/// Steps 4 to 6. Throws Exception unless `user` is the enabled, named user that the message names,
/// supports the message's level and, at a level that has one, made its digest.
void Authenticate(const Message& message, const SecuredParts& parts, const TargetPtr& user);

/// Step 7a: `user` has the boots and time of our own engine.
bool InLocalTimeWindow(const V3Header& header, const Target& user);
/// Step 7b: `user` has the latest boots and time received from the remote engine.
bool InRemoteTimeWindow(const V3Header& header, const Target& user);

/// Step 8, for an authenticated message at authPriv: decrypts into `scratch` and decodes the PDU.
void DecryptPdu(Message& message, const SecuredParts& parts, const Target& user,
                std::vector<uint8_t>& scratch);

/// The counter, with its present value, that a Report of this refusal carries. Nothing for a
/// refusal that is not reported.
std::optional<VarBind> ReportVarBind(const Exception& refusal);

bool IsTimeWindowReport(const Message& message);

}  // namespace snmp
