#include "platform/snmp/ber_reader.h"

#include <algorithm>
#include <array>

#include <velmora/snmp/exception.h>

namespace snmp {

void BerReader::Fail() const { throw Exception(error_); }

void BerReader::ExpectEnd() const {
  if (!AtEnd()) throw Exception(Exception::kTrailingBytes);
}

size_t BerReader::TakeLength() {
  if (AtEnd()) Fail();
  const uint8_t first = rest_.U8(0);
  rest_ = rest_.From(1);
  if (first < ber::kHighBit) return first;

  // No octets would be the indefinite form, and 127 of them is reserved.
  const size_t octets = first & ber::kLowBits;
  if (octets == 0 || octets == ber::kLowBits || !rest_.Has(octets)) Fail();
  size_t length = 0;
  for (const uint8_t octet : rest_.First(octets).Span()) {
    length = length << 8 | octet;
    if (!rest_.Has(length)) Fail();  // Long before it could overflow.
  }
  rest_ = rest_.From(octets);
  return length;
}

kwrt::Bytes BerReader::Contents(uint8_t tag) {
  if (AtEnd() || NextTag() != tag) Fail();
  rest_ = rest_.From(1);
  const size_t length = TakeLength();
  if (!rest_.Has(length)) Fail();
  const kwrt::Bytes contents = rest_.First(length).Span();
  rest_ = rest_.From(length);
  return contents;
}

int32_t BerReader::Integer(int32_t min) {
  const kwrt::Bytes octets = Contents(ber::kInteger);
  if (octets.empty()) Fail();
  int64_t number = octets.front() & ber::kHighBit ? -1 : 0;
  for (const uint8_t octet : octets) {
    number = number * 256 + octet;
    if (number < INT32_MIN || number > INT32_MAX) Fail();
  }
  if (number < min) Fail();
  return static_cast<int32_t>(number);
}

uint64_t BerReader::Unsigned(uint8_t tag, uint64_t max) {
  const kwrt::Bytes octets = Contents(tag);
  if (octets.empty() || (octets.front() & ber::kHighBit)) Fail();
  uint64_t number = 0;
  for (const uint8_t octet : octets) {
    if (number > max >> 8) Fail();
    number = number << 8 | octet;
  }
  return number;
}

void BerReader::Oid(ObjectId& oid) {
  const kwrt::Bytes octets = Contents(ber::kObjectId);
  if (octets.empty() || (octets.back() & ber::kHighBit)) Fail();

  constexpr uint64_t kLargestNumber = ber::kLastRoot * ber::kArcsPerRoot + UINT32_MAX;
  std::array<uint32_t, ObjectId::kMaxLength> arcs;
  size_t count = 0;
  uint64_t number = 0;
  for (const uint8_t octet : octets) {
    if (number == 0 && octet == ber::kHighBit) Fail();  // X.690, 8.19.2: no leading zeros.
    number = number << 7 | (octet & ber::kLowBits);
    if (number > kLargestNumber) Fail();
    if (octet & ber::kHighBit) continue;

    if (count == 0) {
      const uint64_t root = std::min(number / ber::kArcsPerRoot, ber::kLastRoot);
      arcs[count++] = static_cast<uint32_t>(root);
      number -= root * ber::kArcsPerRoot;
    }
    if (number > UINT32_MAX || count == arcs.size()) Fail();
    arcs[count++] = static_cast<uint32_t>(std::exchange(number, 0));
  }
  oid.Set(arcs.data(), count);
}

OctetString BerReader::Bits() {
  const kwrt::Bytes octets = Contents(ber::Tag(AsnType::kBitString));
  const uint8_t most_unused_bits = octets.size() > 1 ? 7 : 0;
  if (octets.empty() || octets.front() > most_unused_bits) Fail();
  return OctetString(kwrt::AsText(octets.subspan(1)));
}

void BerReader::Value(AsnValue& value) {
  if (AtEnd()) Fail();
  const uint8_t tag = NextTag();
  const auto type = static_cast<AsnType>(tag);
  switch (type) {
    case AsnType::kInteger:
      value = AsnValue(Integer());
      return;
    case AsnType::kBitString:
      value = AsnValue(type, Bits());
      return;
    case AsnType::kOctetString:
    case AsnType::kIpAddress:  // One of another length than 4 earns a Set its wrongLength.
    case AsnType::kOpaque:
      value = AsnValue(type, OctetString(kwrt::AsText(Contents(tag))));
      return;
    case AsnType::kObjectId: {
      ObjectId oid;
      Oid(oid);
      value = AsnValue(std::move(oid));
      return;
    }
    case AsnType::kCounter32:
    case AsnType::kGauge32:
    case AsnType::kTimeTicks:
      value = AsnValue(type, Unsigned(tag, UINT32_MAX));
      return;
    case AsnType::kCounter64:
      value = AsnValue(type, Unsigned(tag, UINT64_MAX));
      return;
    case AsnType::kNull:
    case AsnType::kNoSuchObject:
    case AsnType::kNoSuchInstance:
    case AsnType::kEndOfMibView:
      if (!Contents(tag).empty()) Fail();
      value.SetType(type);
      return;
  }
  throw Exception(Exception::kUnrecognizedType);
}

}  // namespace snmp
