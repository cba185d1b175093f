#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velmora/snmp/target.h>

namespace velmora {

/// The key=value file that holds one encrypted record for each user, under `UserFileKey` of
/// `.keys`. What Load could not read, no Save destroys. It has no lock of its own.
class UserFile {
 public:
  /// The name is relative to the configuration directory.
  explicit UserFile(std::string name) : name_(std::move(name)) {}

  /// The readable users in file order, duplicates included.
  std::vector<snmp::Target> Load();
  /// Writes the users, and after them the values that Load had to pass over.
  bool Save(const std::vector<snmp::TargetPtr>& users) const;

  /// True when a record can hold the user so that it loads again.
  static bool CanHold(const snmp::Target& user);
  static bool CanHoldKey(std::string_view key);

 private:
  std::vector<std::string> ReadValues();

  std::string name_;
  bool unreadable_ = false;  // The file exists, but none of it could be read.
  std::vector<std::string> unread_values_;
};

}  // namespace velmora
