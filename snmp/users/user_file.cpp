#include "snmp/users/user_file.h"

#include <algorithm>
#include <optional>

#include <velmora/log.h>
#include <velmora/master_agent.h>
#include <velmora/unix_file.h>
#include <velmora/user_store.h>

#include "foundation/ini_file.h"
#include "platform/runtime/crypto.h"
#include "platform/runtime/secrets.h"
#include "platform/runtime/text.h"
#include "snmp/users/user_record.h"
#include "snmp/users/user_text.h"

namespace velmora {
namespace {

constexpr char kUserKey[] = "User";
constexpr char kKeyName[] = "UserFileKey";
constexpr char kEnabled[] = "a";
constexpr char kDisabled[] = "i";

/// The key, provided that it can be used. Otherwise the log says why not.
std::optional<std::string> Usable(std::optional<std::string> key) {
  if (kwrt::BlowfishEcb() == nullptr) {
    KWLog(KW_LOG_WARNING, "[SNMP][USM] OpenSSL has no Blowfish, which the user file needs");
    return std::nullopt;
  }
  if (!key || key->size() != kUserFileKeyLength) {
    KWLog(KW_LOG_WARNING, "[SNMP][USM] .keys holds no %s of %zu characters", kKeyName,
          kUserFileKeyLength);
    return std::nullopt;
  }
  return key;
}

UserFields ToFields(const snmp::Target& user) {
  const snmp::USMAttributes& attributes = user.Attributes();
  UserFields fields = {user.EngineId(), AddressPortText(user.Endpoint()), user.UserName()};
  if (attributes.Auth() != snmp::AuthType::kNone) {
    fields.insert(fields.end(), {attributes.AuthProtocol(), user.AuthKey()});
    if (attributes.Priv() != snmp::PrivType::kNone) {
      fields.insert(fields.end(), {attributes.PrivProtocol(), user.PrivKey()});
    }
  }
  fields.emplace_back(attributes.enabled ? kEnabled : kDisabled);
  return fields;
}

std::optional<snmp::Target> FromFields(const UserFields& fields) {
  enum Field : size_t { kEngineId, kAddress, kName, kFewest = 4 };
  if (fields.size() < kFewest || fields[kName].empty()) return std::nullopt;

  const auto endpoint = ParseAddressPort(fields[kAddress]);
  if (!endpoint) {
    KWLog(KW_LOG_WARNING, "[SNMP][USM] Could not retrieve address string");
    return std::nullopt;
  }
  auto attributes = UserStore::ParseUser({fields.begin() + kName, fields.end() - 1});
  if (!attributes) {
    KWLog(KW_LOG_WARNING, "[SNMP][USM] Could not create user %s",
          kwrt::Printable(fields[kName]).c_str());
    return std::nullopt;
  }

  // What was read as passwords are the keys, localised already.
  const std::string auth_key = attributes->AuthPass();
  const std::string priv_key = attributes->PrivPass();
  attributes->SetAuthPass({});
  attributes->SetPrivPass({});
  attributes->enabled = fields.back() == kEnabled;

  snmp::Target user(endpoint->address, endpoint->port);
  user.SetEngineId(fields[kEngineId]);
  user.SetAttributes(std::move(*attributes));
  user.SetAuthKey(auth_key);
  user.SetPrivKey(priv_key);
  return user;
}

std::optional<snmp::Target> FromValue(std::string_view key, std::string_view value) {
  std::string ciphertext;
  if (!CIniFile::ParseHex(value, ciphertext)) return std::nullopt;
  return FromFields(SplitUserFields(DecryptUserRecord(key, ciphertext)));
}

std::optional<std::vector<std::string>> ToValues(const std::vector<snmp::TargetPtr>& users) {
  std::vector<std::string> values;
  if (users.empty()) return values;
  const auto key = Usable(kwrt::ReadOrCreateKey(kKeyName, kUserFileKeyLength));
  if (!key) return std::nullopt;
  for (const snmp::TargetPtr& user : users) {
    KWLog(KW_LOG_DEBUG, "[SNMP][USM] Saving user %s", user->UserName().c_str());
    const auto record = JoinUserFields(ToFields(*user));
    const auto ciphertext = record ? EncryptUserRecord(*key, *record) : std::nullopt;
    if (!ciphertext) return std::nullopt;
    values.push_back(kwrt::ToHex(*ciphertext));
  }
  return values;
}

}  // namespace

bool UserFile::CanHoldKey(std::string_view key) {
  return key.size() >= kMinPasswordLength && key.size() <= kMaxUserFieldLength;
}

bool UserFile::CanHold(const snmp::Target& user) {
  return !user.UserName().empty() && JoinUserFields(ToFields(user)) &&
         (user.Attributes().Auth() == snmp::AuthType::kNone || CanHoldKey(user.AuthKey())) &&
         (user.Attributes().Priv() == snmp::PrivType::kNone || CanHoldKey(user.PrivKey()));
}

std::vector<std::string> UserFile::ReadValues() {
  std::vector<std::string> values;
  CIniFile file;
  if (!file.Rescan(name_, false)) {
    unreadable_ = kwrt::CUnixFile::Exists(master->MakeConfigPath(name_));
    KWLog(unreadable_ ? KW_LOG_WARNING : KW_LOG_DEBUG,
          "[SNMP][USM] Could not open %s for reading USM user attributes. SNMPv3 message "
          "processing will fail",
          name_.c_str());
  } else if (!file.GetMultipleValues(kUserKey, values)) {
    KWLog(KW_LOG_DEBUG, "[SNMP][USM] There are no users.");
  }
  return values;
}

std::vector<snmp::Target> UserFile::Load() {
  std::vector<std::string> values = ReadValues();
  if (values.empty()) return {};

  const auto key = Usable(kwrt::ReadKey(kKeyName));
  std::vector<snmp::Target> users;
  for (std::string& value : values) {
    if (auto user = key ? FromValue(*key, value) : std::nullopt) {
      users.push_back(std::move(*user));
    } else {
      // Damage may have left a carriage return inside, and with it the value could not be written.
      std::replace(value.begin(), value.end(), '\r', '?');
      unread_values_.push_back(std::move(value));
    }
  }
  if (!unread_values_.empty()) {
    KWLog(KW_LOG_WARNING,
          "[SNMP][USM] Could not read %zu of %zu records in %s: they are damaged, or need another "
          "%s. They stay in the file",
          unread_values_.size(), values.size(), name_.c_str(), kKeyName);
  }
  return users;
}

bool UserFile::Save(const std::vector<snmp::TargetPtr>& users) const {
  if (unreadable_) {
    KWLog(KW_LOG_WARNING, "[SNMP][USM] Not writing %s, which could not be read", name_.c_str());
    return false;
  }
  if (auto values = ToValues(users)) {
    values->insert(values->end(), unread_values_.begin(), unread_values_.end());
    CIniFile file;
    if (file.SetMultipleValues(kUserKey, *values) && file.Save(name_)) return true;
  }
  KWLog(KW_LOG_WARNING, "[SNMP][USM] Could not save the users to %s", name_.c_str());
  return false;
}

}  // namespace velmora
