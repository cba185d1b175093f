/*
 * Keeps the SNMPv3 users in an encrypted file and never drops a record that it could not read.
 * Load decrypts each value and turns it into a user; the others are set aside, and Save writes
 * them back after the users. `values_` mirrors the file, and from it Refusal judges whether the
 * key now in `.keys` reads all the records. TakeBack and Encrypt both ask Refusal first, because
 * that key can change while the agent runs. The caller must see to it that no two calls overlap.
 */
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

// The silent test. Usable makes the same one and logs the reason.
bool IsUsable(const std::optional<std::string>& key) {
  return kwrt::BlowfishEcb() != nullptr && key && key->size() == kUserFileKeyLength;
}

/// The key, provided that it can be used. Otherwise the log says why not.
std::optional<std::string> Usable(std::optional<std::string> key) {
  if (kwrt::BlowfishEcb() == nullptr) {
    KWLog(KW_LOG_WARNING, "[SNMP][USM] OpenSSL has no Blowfish, which the user file needs");
    return std::nullopt;
  }
  if (!IsUsable(key)) {
    KWLog(KW_LOG_WARNING, "[SNMP][USM] .keys holds no %s of %zu characters", kKeyName,
          kUserFileKeyLength);
    return std::nullopt;
  }
  return key;
}

// The order is engine id, address, name, then protocol and key for authentication and for privacy,
// and last the enabled flag. That makes 4 fields without authentication, 6 with it and 8 with
// privacy too. Privacy is written only together with authentication.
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
  // Four fields are the shortest record: engine id, address, name and flag. An empty name belongs
  // to the discovery user, which is never stored.
  if (fields.size() < kFewest || fields[kName].empty()) return std::nullopt;

  const auto endpoint = ParseAddressPort(fields[kAddress]);
  if (!endpoint) {
    KWLog(KW_LOG_WARNING, "[SNMP][USM] Could not retrieve address string");
    return std::nullopt;
  }
  // Without the engine id, the address and the closing flag, the fields have the shape of the
  // words of `user add`, so the same parser serves both.
  auto attributes = UserStore::ParseUser({fields.begin() + kName, fields.end() - 1});
  if (!attributes) {
    KWLog(KW_LOG_WARNING, "[SNMP][USM] Could not create user %s",
          kwrt::Printable(fields[kName]).c_str());
    return std::nullopt;
  }

  // What was read as passwords are the keys, localised already.
  const std::string auth_key = attributes->AuthPass();
  // Both keys are copied before the passwords are cleared. Left in place, they would pass for
  // passwords.
  const std::string priv_key = attributes->PrivPass();
  attributes->SetAuthPass({});
  attributes->SetPrivPass({});
  // Any flag other than the enabled one loads the user as disabled.
  attributes->enabled = fields.back() == kEnabled;

  snmp::Target user(endpoint->address, endpoint->port);
  user.SetEngineId(fields[kEngineId]);
  user.SetAttributes(std::move(*attributes));
  user.SetAuthKey(auth_key);
  user.SetPrivKey(priv_key);
  return user;
}

/// The fields of the record that `key` decrypts the value to, or none when it gives no record.
UserFields Decrypt(std::string_view key, std::string_view value) {
  std::string ciphertext;
  if (!CIniFile::ParseHex(value, ciphertext)) return {};
  return SplitUserFields(DecryptUserRecord(key, ciphertext));
}

/// Whether some key might read the value: it is whole blocks of ciphertext. Anything else was
/// damaged, and no key will ever read it.
bool CouldBeRecord(std::string_view value) {
  std::string ciphertext;
  return CIniFile::ParseHex(value, ciphertext) && !ciphertext.empty() &&
         ciphertext.size() % kUserRecordBlockSize == 0;
}

/// "1", "1 and 3", "1, 2 and 3".
std::string Positions(const std::vector<size_t>& positions) {
  std::string text;
  for (size_t i = 0; i < positions.size(); ++i) {
    if (i > 0) text += i + 1 == positions.size() ? " and " : ", ";
    text += std::to_string(positions[i]);
  }
  return text;
}

}  // namespace

// FromFields passes a stored key through ParseUser in the place of a password, so the shortest
// password is the lower limit here. The upper one is what a two-character length can express.
bool UserFile::CanHoldKey(std::string_view key) {
  return key.size() >= kMinPasswordLength && key.size() <= kMaxUserFieldLength;
}

// The length of the whole record needs no check: 8 fields of at most 99 characters, each with a
// length of 2, come to 808, and a record may have 999.
bool UserFile::CanHold(const snmp::Target& user) {
  return !user.UserName().empty() && JoinUserFields(ToFields(user)) &&
         (user.Attributes().Auth() == snmp::AuthType::kNone || CanHoldKey(user.AuthKey())) &&
         (user.Attributes().Priv() == snmp::PrivType::kNone || CanHoldKey(user.PrivKey()));
}

std::vector<std::string> UserFile::ReadValues() {
  std::vector<std::string> values;
  CIniFile file;
  if (!file.Rescan(name_, false)) {
    // A missing file is normal, and Save may create it. One that exists but could not be read
    // blocks Save, which would otherwise overwrite users that nobody has seen.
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
  values_ = ReadValues();
  if (values_.empty()) return {};

  const auto key = Usable(kwrt::ReadKey(kKeyName));
  std::vector<snmp::Target> users;
  for (const std::string& value : values_) {
    // No fields means that the value was not decrypted, and it goes to `unread_values_`, which
    // TakeBack tries again. Fields that make no user go to `refused_values_`, since the key did
    // its work and another try would end the same way.
    const UserFields fields = key ? Decrypt(*key, value) : UserFields{};
    if (auto user = FromFields(fields)) {
      users.push_back(std::move(*user));
    } else {
      // Damage may have left a carriage return inside, and with it the value could not be written.
      std::string kept = value;
      std::replace(kept.begin(), kept.end(), '\r', '?');
      (fields.empty() ? unread_values_ : refused_values_).push_back(std::move(kept));
    }
  }
  const size_t passed_over = refused_values_.size() + unread_values_.size();
  if (passed_over != 0) {
    KWLog(KW_LOG_WARNING,
          "[SNMP][USM] Could not read %zu of %zu records in %s: they are damaged, or need another "
          "%s. They stay in the file",
          passed_over, values_.size(), name_.c_str(), kKeyName);
  }
  if (const auto why = Refusal(key)) KWLog(KW_LOG_WARNING, "[SNMP][USM] %s", why->c_str());
  return users;
}

bool UserFile::HoldsRecords() const { return std::ranges::any_of(values_, CouldBeRecord); }

// Gives the reason why the file must not be written under `key`, or nothing. Each value that could
// be a record has to decrypt to fields; whether they make a valid user does not matter here.
std::optional<std::string> UserFile::Refusal(const std::optional<std::string>& key) const {
  // Without the cipher nothing is written in any case, and nothing is read that a key could lose.
  if (!HoldsRecords() || kwrt::BlowfishEcb() == nullptr) return std::nullopt;
  constexpr char kWayOut[] =
      " No user is added, removed or saved until .keys holds the key that reads them all: put back "
      "the .keys that wrote them, or delete the records that no key reads while the agent is "
      "stopped";
  if (!IsUsable(key)) {
    return kwrt::Format(".keys has no usable %s for the %zu record%s in %s.%s", kKeyName,
                        values_.size(), values_.size() == 1 ? "" : "s", name_.c_str(), kWayOut);
  }
  std::vector<size_t> unread;
  for (size_t i = 0; i < values_.size(); ++i) {
    // Positions count from 1 over all the values, damaged ones included, so that the operator can
    // find the record in the file.
    if (CouldBeRecord(values_[i]) && Decrypt(*key, values_[i]).empty()) unread.push_back(i + 1);
  }
  if (unread.empty()) return std::nullopt;
  return kwrt::Format("The %s in .keys cannot read record%s %s of the %zu in %s.%s", kKeyName,
                      unread.size() == 1 ? "" : "s", Positions(unread).c_str(), values_.size(),
                      name_.c_str(), kWayOut);
}

std::optional<std::string> UserFile::TakeBack(std::vector<snmp::Target>& found) {
  const auto key = kwrt::ReadKey(kKeyName);
  // The key must read every record before any is taken back. A key that reads only some of them
  // changes nothing.
  if (auto why = Refusal(key)) return why;
  if (unread_values_.empty() || !IsUsable(key)) return std::nullopt;

  KWLog(KW_LOG_INFO, "[SNMP][USM] The %s in .keys now reads the %zu record%s of %s passed over",
        kKeyName, unread_values_.size(), unread_values_.size() == 1 ? "" : "s", name_.c_str());
  // The list is emptied first, and each value ends up as a user or in `refused_values_`. If one
  // stayed behind, Save would write it next to the new record of the same user.
  for (std::string& value : std::exchange(unread_values_, {})) {
    if (auto user = FromFields(Decrypt(*key, value))) {
      found.push_back(std::move(*user));
    } else {
      refused_values_.push_back(std::move(value));
    }
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> UserFile::Encrypt(
    const std::vector<snmp::TargetPtr>& users) const {
  // A key is made only for a file that holds no record, which no other key could have written.
  const bool first = !HoldsRecords() && !users.empty() && kwrt::BlowfishEcb() != nullptr;
  // ReadOrCreateKey is used only when there are users to write, the cipher exists and the file has
  // no record that a new key would orphan.
  const auto key =
      first ? kwrt::ReadOrCreateKey(kKeyName, kUserFileKeyLength) : kwrt::ReadKey(kKeyName);
  if (const auto why = Refusal(key)) {
    KWLog(KW_LOG_WARNING, "[SNMP][USM] Not writing %s. %s", name_.c_str(), why->c_str());
    return std::nullopt;
  }

  std::vector<std::string> values;
  // An empty list is a valid result, unlike nullopt, and needs no key. This is how the last user
  // can be removed from the file.
  if (users.empty()) return values;
  if (!Usable(key)) return std::nullopt;
  for (const snmp::TargetPtr& user : users) {
    KWLog(KW_LOG_DEBUG, "[SNMP][USM] Saving user %s", user->UserName().c_str());
    const auto record = JoinUserFields(ToFields(*user));
    const auto ciphertext = record ? EncryptUserRecord(*key, *record) : std::nullopt;
    // One failure gives up the whole list, so that Save never writes a file with a user left out.
    if (!ciphertext) return std::nullopt;
    values.push_back(kwrt::ToHex(*ciphertext));
  }
  return values;
}

bool UserFile::Save(const std::vector<snmp::TargetPtr>& users) {
  if (unreadable_) {
    KWLog(KW_LOG_WARNING, "[SNMP][USM] Not writing %s, which could not be read", name_.c_str());
    return false;
  }
  if (auto values = Encrypt(users)) {
    for (const auto* passed_over : {&refused_values_, &unread_values_}) {
      values->insert(values->end(), passed_over->begin(), passed_over->end());
    }
    CIniFile file;
    if (file.SetMultipleValues(kUserKey, *values) && file.Save(name_)) {
      // Changed only after the file was written. After a failed save, Refusal must still judge by
      // the records that the file had before.
      values_ = std::move(*values);
      return true;
    }
  }
  KWLog(KW_LOG_WARNING, "[SNMP][USM] Could not save the users to %s", name_.c_str());
  return false;
}

}  // namespace velmora
