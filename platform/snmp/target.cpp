/*
 * Derives a user's security level and keys, and estimates a remote engine's clock. CalculateKeys
 * turns the passwords into keys bound to engine_id_, which must therefore be set before.
 */
#include <algorithm>

#include <velmora/snmp/target.h>

#include "platform/snmp/user_keys.h"

namespace snmp {

const char* USMAttributes::AuthProtocol() const {
  if (auth_ == AuthType::kMd5) return "MD5";
  return auth_ == AuthType::kSha ? "SHA" : "no auth";
}

const char* USMAttributes::PrivProtocol() const {
  return priv_ == PrivType::kDes ? "DES" : "no priv";
}

SecLevel USMAttributes::Level() const {
  // Without authentication there is no privacy either, even if DES is chosen.
  if (auth_ != AuthType::kMd5 && auth_ != AuthType::kSha) return SecLevel::kNoAuthNoPriv;
  return priv_ == PrivType::kDes ? SecLevel::kAuthPriv : SecLevel::kAuthNoPriv;
}

void Target::SetEngineTime(uint32_t seconds) {
  engine_time_ = seconds;
  engine_time_set_ = std::chrono::steady_clock::now();
}

uint32_t Target::EstimatedEngineTime() const {
  const auto elapsed =
      duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - engine_time_set_);
  // Added in 64 bits and then capped: 2147483640 and 20 seconds give 2147483647.
  return static_cast<uint32_t>(std::min<int64_t>(engine_time_ + elapsed.count(), INT32_MAX));
}

void Target::SetAuthKey(std::string key) {
  if (key == auth_key_) return;
  auth_key_ = std::move(key);
  // What was prepared from the old key no longer fits. A new object leaves copies of this target
  // with theirs.
  prepared_ = std::make_shared<UserKeys>();
}

void Target::SetPrivKey(std::string key) {
  if (key == priv_key_) return;
  priv_key_ = std::move(key);
  prepared_ = std::make_shared<UserKeys>();
}

bool Target::CalculateKeys() {
  const auto key_for = [&](SecLevel level, const std::string& password) {
    // A key that the level does not need is empty, which is no failure.
    return attributes_.Level() < level ? std::string()
                                       : LocalizeKey(attributes_.Auth(), password, engine_id_);
  };
  const auto auth_key = key_for(SecLevel::kAuthNoPriv, attributes_.AuthPass());
  const auto priv_key = key_for(SecLevel::kAuthPriv, attributes_.PrivPass());
  // Both are checked before either is set, so a failure keeps the old keys and the passwords.
  if (!auth_key || !priv_key) return false;

  SetAuthKey(*auth_key);
  SetPrivKey(priv_key->substr(0, kPrivKeySize));
  attributes_.SetAuthPass({});
  attributes_.SetPrivPass({});
  return true;
}

}  // namespace snmp
