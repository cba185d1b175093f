#include "snmp/processors/get_bulk.h"

#include <algorithm>
#include <cstdint>

#include <velmora/snmp/exception.h>

namespace velmora {
namespace {

// A request may ask for far more than will fit, so it is believed only up to here.
constexpr uint64_t kMostReservedVarBinds = 256;

}  // namespace

bool CSnmpGetBulk::OnPdu(snmp::Message& message) {
  message.SetError(snmp::ErrorStatus::kNoError, 0);
  message.SetType(snmp::PduType::kResponse);
  size_t count = 0;
  try {
    Fill(message, count);
  } catch (const snmp::Exception& exception) {
    if (exception.Code() != snmp::Exception::kBufferOverflow) throw;
  }
  message.VarBinds().resize(count);
  return true;
}

/// Answers in place. `count` follows the varbinds that are answered and known to fit.
void CSnmpGetBulk::Fill(snmp::Message& message, size_t& count) {
  snmp::VarBindList& list = message.VarBinds();
  const size_t non_repeaters = std::min<size_t>(std::max(message.NonRepeaters(), 0), list.size());
  const size_t repeaters = list.size() - non_repeaters;
  const uint64_t repetitions = repeaters > 0 ? std::max(message.MaxRepetitions(), 0) : 0;
  list.reserve(std::min(non_repeaters + repeaters * repetitions, kMostReservedVarBinds));

  CSnmpContext context(message);
  context.operation = KW_OPERATION_READ;
  const unsigned budget = snmp::Message::MaxMessageSize();
  message.EncodeInc(budget, true);
  const auto position = [](size_t index) { return static_cast<int32_t>(index + 1); };
  const auto answer = [&](size_t asked_at) {
    if (!Answer(list[count], context, message, position(asked_at))) return false;
    message.EncodeInc(budget, false);
    ++count;
    return true;
  };

  const size_t first_round = repetitions > 0 ? list.size() : non_repeaters;
  while (count < first_round) {
    if (!Admit(vacm::kRead, list[count].name, context, message, position(count))) return;
    if (!answer(count)) return;
  }

  // From here on every name is one that an earlier step has found to be in the view.
  bool at_end = false;
  for (uint64_t repetition = 1; repetition < repetitions && !at_end; ++repetition) {
    for (size_t repeater = non_repeaters; repeater < first_round; ++repeater) {
      // Only the name: a varbind made whole first would be cleared byte by byte.
      list.push_back({.name = list[count - repeaters].name});
      if (!answer(repeater)) return;
      at_end = at_end || list.back().value.Type() == snmp::AsnType::kEndOfMibView;
    }
  }
}

}  // namespace velmora
