// Reading BER as RFC 3417, section 8, restricts it.
#pragma once

#include <cstdint>
#include <string_view>

#include <velmora/snmp/object_id.h>
#include <velmora/snmp/varbind.h>

#include "platform/runtime/byte_reader.h"
#include "platform/snmp/ber.h"

namespace snmp {

/// Reads a run of elements from outside. Whatever is missing, malformed or out of range throws the
/// Exception whose code the reader was made with. Lengths and integers need not be minimal.
class BerReader {
 public:
  BerReader(kwrt::Bytes bytes, int error) : rest_(bytes), error_(error) {}

  bool AtEnd() const { return rest_.Empty(); }
  /// The tag of the next element; 0 at the end.
  uint8_t NextTag() const { return rest_.U8(0); }
  /// Throws Exception::kTrailingBytes unless everything has been read.
  void ExpectEnd() const;
  /// Changes the code for what is read from here on.
  void FailWith(int error) { error_ = error; }

  /// Each takes the next element, which must have the given or the type's own tag.
  kwrt::Bytes Contents(uint8_t tag);
  BerReader Enter(uint8_t tag = ber::kSequence) { return {Contents(tag), error_}; }
  std::string_view Octets() { return kwrt::AsText(Contents(ber::kOctetString)); }
  int32_t Integer(int32_t min = INT32_MIN);
  uint64_t Unsigned(uint8_t tag, uint64_t max);
  void Oid(ObjectId& oid);
  /// A tag that is no value's throws Exception::kUnrecognizedType.
  void Value(AsnValue& value);

  [[noreturn]] void Fail() const;

 private:
  size_t TakeLength();
  OctetString Bits();

  kwrt::ByteReader rest_;
  int error_;
};

}  // namespace snmp
