#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velmora/snmp/target.h>

namespace velmora {

/// The key=value file that holds one encrypted record for each user, under `UserFileKey` of
/// `.keys`. What Load could not read, no Save destroys. It has no lock of its own.
///
/// While the file holds records that the key now in `.keys` cannot read, nothing is written and no
/// key is made: a record written under another key would be lost once the right one is back.
class UserFile {
 public:
  /// The name is relative to the configuration directory.
  explicit UserFile(std::string name) : name_(std::move(name)) {}

  /// The readable users in file order, duplicates included.
  std::vector<snmp::Target> Load();
  /// Why the file may not be written now, or nothing. Once `.keys` holds a key that reads every
  /// record again, the users of those that Load had passed over for want of it are added to
  /// `found`.
  std::optional<std::string> TakeBack(std::vector<snmp::Target>& found);
  /// Writes the users, and after them the values that Load had to pass over.
  bool Save(const std::vector<snmp::TargetPtr>& users);

  /// True when a record can hold the user so that it loads again.
  static bool CanHold(const snmp::Target& user);
  static bool CanHoldKey(std::string_view key);

 private:
  std::vector<std::string> ReadValues();
  /// Whether the file holds values that some key might read.
  bool HoldsRecords() const;
  std::optional<std::string> Refusal(const std::optional<std::string>& key) const;
  std::optional<std::vector<std::string>> Encrypt(const std::vector<snmp::TargetPtr>& users) const;

  std::string name_;
  bool unreadable_ = false;  // The file exists, but none of it could be read.
  // The values that the file holds, as last read or written.
  std::vector<std::string> values_;
  // Those whose key gave a record that holds no user, and those that it did not decrypt at all.
  std::vector<std::string> refused_values_;
  std::vector<std::string> unread_values_;
};

}  // namespace velmora
