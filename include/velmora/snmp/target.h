/// The users of SNMPv3's user-based security model (RFC 3414).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <velmora/address.h>
#include <velmora/export.h>
#include <velmora/snmp/protocol.h>

namespace snmp {

enum class AuthType : int32_t { kNone = 1, kMd5 = 2, kSha = 3 };
enum class PrivType : int32_t { kNone = 1, kDes = 2 };

/// What a user is, whichever engine it belongs to.
class KW_API USMAttributes {
 public:
  explicit USMAttributes(AuthType auth = AuthType::kNone, PrivType priv = PrivType::kNone)
      : auth_(auth), priv_(priv) {}

  AuthType Auth() const { return auth_; }
  PrivType Priv() const { return priv_; }
  /// "MD5", "SHA" or "no auth".
  const char* AuthProtocol() const;
  /// "DES" or "no priv".
  const char* PrivProtocol() const;
  /// The highest level that the protocols allow.
  SecLevel Level() const;

  /// The passwords are kept only until Target::CalculateKeys has made keys of them.
  void SetAuthPass(std::string password) { auth_pass_ = std::move(password); }
  void SetPrivPass(std::string password) { priv_pass_ = std::move(password); }
  const std::string& AuthPass() const { return auth_pass_; }
  const std::string& PrivPass() const { return priv_pass_; }

  std::string userName;
  bool enabled = true;

  /// Localised keys that wait to replace the target's. The stack does not read them.
  bool keyChangePending = false;
  std::string pendingAuthKey;
  std::string pendingPrivKey;

 private:
  AuthType auth_;
  PrivType priv_;
  std::string auth_pass_;
  std::string priv_pass_;
};

class UserKeys;

/// One user of one SNMPv3 engine, with the keys localised for that engine.
///
/// A target is a plain value. Threads share it as a TargetPtr, which never changes: to change a
/// user, copy the target, change the copy and publish that. A message keeps the target that it
/// was verified with, so its reply is secured alike whatever became of the user meanwhile.
class KW_API Target {
 public:
  Target() = default;
  Target(vok::IpAddr address, uint16_t port) : endpoint_{address, port} {}

  const vok::IpEndpoint& Endpoint() const { return endpoint_; }

  const std::string& EngineId() const { return engine_id_; }
  void SetEngineId(std::string id) { engine_id_ = std::move(id); }
  uint32_t EngineBoots() const { return engine_boots_; }
  void SetEngineBoots(uint32_t boots) { engine_boots_ = boots; }
  /// The seconds last set: for a remote engine, the latest time received from it.
  uint32_t EngineTime() const { return engine_time_; }
  void SetEngineTime(uint32_t seconds);
  /// EngineTime, run on since it was set: what a remote engine's clock should show now.
  uint32_t EstimatedEngineTime() const;

  const USMAttributes& Attributes() const { return attributes_; }
  USMAttributes& Attributes() { return attributes_; }
  void SetAttributes(USMAttributes attributes) { attributes_ = std::move(attributes); }
  const std::string& UserName() const { return attributes_.userName; }

  /// The localised keys: 16 octets for MD5, 20 for SHA, and 16 for DES under either.
  const std::string& AuthKey() const { return auth_key_; }
  const std::string& PrivKey() const { return priv_key_; }
  void SetAuthKey(std::string key);
  void SetPrivKey(std::string key);
  /// Localises the attributes' passwords for the engine id (RFC 3414, 2.6) and forgets them.
  /// False, and unchanged, when a protocol lacks its password or its hash function.
  bool CalculateKeys();

 private:
  friend class UserKeys;

  vok::IpEndpoint endpoint_;
  std::string engine_id_;
  uint32_t engine_boots_ = 0;
  uint32_t engine_time_ = 0;
  std::chrono::steady_clock::time_point engine_time_set_ = std::chrono::steady_clock::now();
  USMAttributes attributes_;
  std::string auth_key_;
  std::string priv_key_;
  std::shared_ptr<UserKeys> prepared_;  // Shared by the copies that have the same keys.
};

using TargetPtr = std::shared_ptr<const Target>;

}  // namespace snmp
