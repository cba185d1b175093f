#pragma once

#include <exception>

#include <velmora/export.h>

namespace snmp {

/// Why a message was refused, or could not be sent.
class KW_API Exception : public std::exception {
 public:
  enum : int {
    kParseError = 0,
    kInvalidFormat = 1,  ///< The datagram is no SNMP message at all.
    kBadVersion = 2,
    kInvalidPdu = 3,
    kInvalidVarBind = 4,
    kInconsistentPdu = 5,  ///< A PDU or a value that the message's version does not have.
    kUnrecognizedPdu = 6,
    kUnrecognizedType = 7,
    kTrailingBytes = 8,
    kBadCommunityName = 9,
    kBadCommunityUse = 10,
    kEncodeError = 11,
    kEncodeUnknownPdu = 12,
    kEncodeUnrecognizedType = 13,
    kBufferOverflow = 14,
    kNoPdu = 15,
    kSocketError = 16,
    kBindError = 17,
    kTimeout = 18,
    kBadAuthentication = 19,
    kBadPrivacy = 20,
    kBadSecurityModel = 21,
    kInvalidMessage = 22,
    kUnknownPduHandler = 23,
    kUnknownEngineId = 200,
    kUnknownUser = 201,
    kUnsupportedSecLevel = 202,
    kWrongDigest = 203,
    kNotInTimeWindow = 204,
    kDecryptionError = 205
  };

  explicit Exception(int code) : code_(code) {}

  int Code() const { return code_; }
  /// The code's text; empty when it has none.
  const char* what() const noexcept override;

 private:
  int code_;
};

}  // namespace snmp
