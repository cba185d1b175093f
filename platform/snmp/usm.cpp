/*
 * Checks incoming SNMPv3 messages and finds the counter for the Report that answers a refusal.
 * Authenticate and DecryptPdu refuse by throwing, while the time window functions leave the
 * verdict to their caller. Reports are built and recognised by the same counter names.
 */
#include "platform/snmp/usm.h"

#include <array>
#include <cstdlib>

#include "platform/snmp/counting.h"
#include "platform/snmp/user_keys.h"

namespace snmp {
namespace {

constexpr int64_t kTimeWindow = 150;        // Seconds.
constexpr uint32_t kLastBoots = INT32_MAX;  // An engine that has come so far accepts nothing.

using CounterName = std::array<uint32_t, 11>;

// The final 0 is the instance of a scalar: UsmStats(2) is 1.3.6.1.6.3.15.1.1.2.0.
constexpr CounterName UsmStats(uint32_t counter) {
  return {1, 3, 6, 1, 6, 3, 15, 1, 1, counter, 0};
}

constexpr CounterName kNotInTimeWindows = UsmStats(2);

constexpr struct {
  int refusal;
  CounterName name;
} kReports[] = {{Exception::kUnsupportedSecLevel, UsmStats(1)},
                {Exception::kNotInTimeWindow, kNotInTimeWindows},
                {Exception::kUnknownUser, UsmStats(3)},
                {Exception::kUnknownEngineId, UsmStats(4)},
                {Exception::kWrongDigest, UsmStats(5)},
                {Exception::kDecryptionError, UsmStats(6)},
                {Exception::kUnknownPduHandler, {1, 3, 6, 1, 6, 3, 11, 2, 1, 3, 0}}};

}  // namespace

void Authenticate(const Message& message, const SecuredParts& parts, const TargetPtr& user) {
  // The empty name is refused here even if the lookup has given its discovery user.
  if (!user || !user->Attributes().enabled || user->UserName().empty() ||
      user->UserName() != message.UserName() || user->EngineId() != message.EngineId()) {
    throw Exception(Exception::kUnknownUser);
  }
  const SecLevel level = message.V3().securityLevel;
  // Has to come before Verify, which needs a key that fits the hash.
  if (!UserKeys::Supports(*user, level)) throw Exception(Exception::kUnsupportedSecLevel);
  if (level != SecLevel::kNoAuthNoPriv && !UserKeys::Verify(*user, parts.whole, parts.digest)) {
    throw Exception(Exception::kWrongDigest);
  }
}

bool InLocalTimeWindow(const V3Header& header, const Target& user) {
  // Both ends count: at a local time of 1000, message times from 850 to 1150 pass.
  return user.EngineBoots() < kLastBoots && header.engineBoots == user.EngineBoots() &&
         std::abs(int64_t{header.engineTime} - user.EngineTime()) <= kTimeWindow;
}

bool InRemoteTimeWindow(const V3Header& header, const Target& user) {
  if (header.engineBoots == kLastBoots) return false;
  // Higher boots pass whatever the time, because an engine's time starts again when it reboots.
  if (header.engineBoots != user.EngineBoots()) return header.engineBoots > user.EngineBoots();
  // At equal boots a message may lag: with an estimate of 1000, 850 passes, but 849 only if it is
  // later than the latest time received.
  return header.engineTime > user.EngineTime() ||
         header.engineTime + kTimeWindow >= user.EstimatedEngineTime();
}

void DecryptPdu(Message& message, const SecuredParts& parts, const Target& user,
                std::vector<uint8_t>& scratch) {
  // Decryption works in place, so a copy keeps the received bytes as they were.
  scratch.assign(parts.ciphertext.begin(), parts.ciphertext.end());
  if (!UserKeys::Decrypt(user, parts.salt, scratch)) throw Exception(Exception::kDecryptionError);
  DecodeScopedPdu(scratch, message);
}

std::optional<VarBind> ReportVarBind(const Exception& refusal) {
  const auto counter = CounterOf(refusal);
  for (const auto& report : kReports) {
    if (report.refusal == refusal.Code() && counter) {
      return VarBind{ObjectId(report.name),
                     AsnValue(AsnType::kCounter32, SnmpStats::Instance().Get(*counter))};
    }
  }
  return std::nullopt;
}

bool IsTimeWindowReport(const Message& message) {
  // front() needs the test for an empty list before it.
  return message.Type() == PduType::kReport && !message.VarBinds().empty() &&
         message.VarBinds().front().name == ObjectId(kNotInTimeWindows);
}

}  // namespace snmp
