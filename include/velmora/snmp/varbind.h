/// Values and variable bindings as they travel in messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velmora/address.h>
#include <velmora/snmp/object_id.h>

namespace snmp {

/// Numbered by their BER tags, like the KW_ASN_ values.
enum class AsnType : int32_t {
  kInteger = 2,
  kBitString = 3,
  kOctetString = 4,
  kNull = 5,
  kObjectId = 6,
  kIpAddress = 64,
  kCounter32 = 65,
  kGauge32 = 66,
  kTimeTicks = 67,
  kOpaque = 68,
  kCounter64 = 70,
  kNoSuchObject = 128,
  kNoSuchInstance = 129,
  kEndOfMibView = 130
};

class OctetString {
 public:
  OctetString() = default;
  OctetString(const void* data, size_t length) : octets_(static_cast<const char*>(data), length) {}
  explicit OctetString(std::string_view octets) : octets_(octets) {}

  /// Never null, and always followed by a NUL.
  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(octets_.data()); }
  size_t Length() const { return octets_.size(); }
  std::string_view View() const { return octets_; }

  bool operator==(const OctetString&) const = default;

 private:
  std::string octets_;
};

/// Whole octets of bits, without the count of unused bits that BER puts before them.
using BitString = OctetString;

/// A type and a value of that type. A value that is no number reads as 0, and one that is no
/// string or no identifier as an empty one.
class AsnValue {
 public:
  AsnValue() = default;
  /// The type's zero or empty value.
  explicit AsnValue(AsnType type) : type_(type) {}
  /// An INTEGER.
  explicit AsnValue(int32_t integer)
      : AsnValue(AsnType::kInteger, static_cast<uint32_t>(integer)) {}
  /// A Counter32, Gauge32, TimeTicks or Counter64.
  AsnValue(AsnType type, uint64_t number) : type_(type), number_(number) {}
  /// An OCTET STRING, BIT STRING, IpAddress or Opaque.
  AsnValue(AsnType type, OctetString octets) : type_(type), octets_(std::move(octets)) {}
  explicit AsnValue(ObjectId oid) : type_(AsnType::kObjectId), oid_(std::move(oid)) {}
  explicit AsnValue(vok::IpAddr address) : type_(AsnType::kIpAddress) {
    const uint32_t octets = address.Addr4();
    octets_ = OctetString(&octets, sizeof octets);
  }

  AsnType Type() const { return type_; }
  /// Becomes the type's zero or empty value.
  void SetType(AsnType type) { *this = AsnValue(type); }
  /// True for noSuchObject, noSuchInstance and endOfMibView.
  bool IsException() const {
    return type_ >= AsnType::kNoSuchObject && type_ <= AsnType::kEndOfMibView;
  }

  int32_t Integer() const { return static_cast<int32_t>(Unsigned()); }
  uint32_t Unsigned() const { return static_cast<uint32_t>(Counter64()); }
  uint64_t Counter64() const { return number_; }
  const OctetString& Octets() const { return octets_; }
  const ObjectId& Oid() const { return oid_; }

  bool operator==(const AsnValue&) const = default;

 private:
  AsnType type_ = AsnType::kNull;
  uint64_t number_ = 0;
  OctetString octets_;
  ObjectId oid_;
};

struct VarBind {
  ObjectId name;
  AsnValue value;

  bool operator==(const VarBind&) const = default;
};

using VarBindList = std::vector<VarBind>;

}  // namespace snmp
