// SPAKE2 (RFC 9382): two ends that share a password agree on a key, and whoever does not know the
// password learns nothing by listening, and one wrong guess for each exchange it takes part in.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/byte_reader.h"

namespace qel {

/// One end of one exchange in the suite SPAKE2-P256-SHA256-HKDF-HMAC: the group P-256, SHA-256,
/// HKDF-SHA-256 and HMAC-SHA-256. Party A blinds its share with the point M and party B with N.
class Spake2 {
 public:
  enum class Party { kA, kB };

  struct Context {
    std::string_view identity_a;
    std::string_view identity_b;
    /// Enters the confirmations only (RFC 9382, 4).
    std::string_view associated_data;
  };

  /// Bytes of a password's stretched form that `w` is taken from: long enough that reducing them
  /// to a scalar leaves no bias (RFC 9382, 3.2).
  static constexpr size_t kSecretLength = 40;
  /// A share is an uncompressed point.
  static constexpr size_t kShareLength = 65;

  /// `secret` is what a memory-hard function made of the password. The scalar x or y is random,
  /// unless `scalar` gives its big-endian bytes, which only tests do.
  Spake2(Party party, kwrt::Bytes secret, const Context& context, kwrt::Bytes scalar = {});
  ~Spake2();
  Spake2(const Spake2&) = delete;
  Spake2& operator=(const Spake2&) = delete;

  /// This end's share, pA or pB; empty when OpenSSL failed.
  const std::string& Share() const { return share_; }

  /// Takes the peer's share. False when it is no point of the group, or the exchange failed: a
  /// peer may send anything.
  bool Finish(std::string_view peer_share);

  /// After Finish: what this end sends to show that it has the key, and whether the peer's does.
  const std::string& Confirmation() const { return own_confirmation_; }
  bool Confirms(std::string_view peer_confirmation) const;

  /// After Finish: the shared key Ke and the transcript TT that it was derived from.
  const std::string& SharedKey() const { return shared_key_; }
  const std::string& Transcript() const { return transcript_; }

 private:
  struct Group;

  bool DeriveKeys(std::string_view peer_share, const std::string& key_point);

  const Party party_;
  const std::string identity_a_;
  const std::string identity_b_;
  const std::string associated_data_;
  std::unique_ptr<Group> group_;
  std::string share_;
  std::string transcript_;
  std::string shared_key_;
  std::string own_confirmation_;
  std::string peer_confirmation_;
};

}  // namespace qel
