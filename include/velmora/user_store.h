/// The agent's SNMPv3 users.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <velmora/address.h>
#include <velmora/export.h>
#include <velmora/snmp/target.h>

namespace velmora {

class CommandTable;
class UserFile;

/// The users of one boot cycle, each identified by its engine id and name. A local user has the
/// agent's engine id, and secures requests and traps; a remote user has another engine's, and
/// secures the informs sent to it. The local user with the empty name answers discovery, and is
/// never saved or removed.
///
/// Every operation on a store is safe on any thread, and none takes the MIB lock. A user that is
/// handed out is a snapshot: it stays valid, and as it was, whatever becomes of the stored user.
class KW_API UserStore {
 public:
  /// Reads the user file and registers the `user` commands; `port` is the agent's. Like Destroy,
  /// which writes the file, it needs the MIB lock.
  static UserStore* Create(const std::string& file, uint16_t port);
  static void Destroy();
  /// Null between boot cycles.
  static UserStore* Instance();

  ~UserStore();
  UserStore(const UserStore&) = delete;
  UserStore& operator=(const UserStore&) = delete;

  // These three write the file at once; IsSaved tells whether that worked. While CheckFile gives a
  // reason, they are false and change nothing.

  /// Adds a local user, with keys made from the attributes' passwords. False when the user exists,
  /// lacks a name or a password, or does not fit a record of the file.
  bool AddUser(snmp::USMAttributes attributes);
  /// The same for the engine whose address, port and id `target` has; false for the agent's own id.
  /// Since one engine answers at an address and port, this replaces any remote user of that name
  /// there that has another engine id.
  bool AddUser(snmp::USMAttributes attributes, snmp::Target target);
  bool RemoveUser(std::string_view engine_id, std::string_view name);

  // Lookups give null when there is no such user. The order is by name, then by age.

  snmp::TargetPtr FindUser(std::string_view engine_id, std::string_view name) const;
  /// The first user whose name is not less than `name`; it need not be equal.
  snmp::TargetPtr FindUser(std::string_view name) const;
  /// The user after `user`, or for null the first.
  snmp::TargetPtr FindNextUser(const snmp::TargetPtr& user) const;
  /// The first user of that name whose engine listens at `endpoint`.
  snmp::TargetPtr FindUserAt(std::string_view name, const vok::IpEndpoint& endpoint) const;

  // These changes reach the file with its next write.

  /// Both are always true.
  bool EnableUser(std::string_view engine_id, std::string_view name);
  bool DisableUser(std::string_view engine_id, std::string_view name);
  /// Gives the stored user with the target's engine id and name the target's boots, time and keys.
  bool UpdateTarget(const snmp::Target& target);
  /// Records a localised privacy key, or for `which` 0 an authentication key, that takes effect
  /// once the user's next response has been secured: so a Set that changes a key is still answered
  /// under the old one. False without such a user, and for a key that the file could not hold.
  bool DeferKeyChange(std::string_view engine_id, std::string_view name, std::string_view key,
                      unsigned which);

  /// The attributes that "name [MD5|SHA password [DES password]]" describes. Says on the console
  /// what is wrong with a protocol or a password.
  static std::optional<snmp::USMAttributes> ParseUser(std::span<const std::string> fields);

  /// Writes the file, unless CheckFile would give a reason. On failure the old one stays whole, and
  /// the log says why.
  bool SaveUsers() const;
  /// False when the last write failed.
  bool IsSaved() const;
  /// Why no user may be added or removed now, or nothing. That is so while the file holds records
  /// that the `UserFileKey` now in `.keys` cannot read: a record written under another key would be
  /// lost once the right one is back. When `.keys` holds that key again, this takes in the users of
  /// the records that could not be read before.
  std::optional<std::string> CheckFile();

 private:
  friend class AgentUSM;

  using Users = std::multimap<std::string, snmp::TargetPtr, std::less<>>;

  UserStore(const std::string& file, uint16_t port);

  snmp::Target LocalTarget() const;
  void LoadUsers();
  // These three need file_mutex_. Refuses takes back what it can, as TakeBack does, and logs why
  // it refuses, if it does.
  bool Write() const;
  std::optional<std::string> TakeBack();
  bool Refuses();
  /// False when the user exists. With `replace`, the remote users of its name at its address and
  /// port go.
  bool Insert(snmp::Target user, bool replace = false);
  bool AddAndSave(snmp::USMAttributes attributes, snmp::Target target, bool replace);
  /// Replaces a user by a changed copy, which it returns; null without such a user.
  snmp::TargetPtr Change(std::string_view engine_id, std::string_view name,
                         const std::function<void(snmp::Target&)>& change);
  void ApplyKeyChange(std::string_view engine_id, std::string_view name);

  const std::string engine_id_;
  const vok::IpEndpoint local_endpoint_;

  // Held across a write of the file, which lookups therefore never wait for. Taken before mutex_.
  mutable std::mutex file_mutex_;
  const std::unique_ptr<UserFile> file_;
  mutable std::atomic<bool> saved_ = true;

  mutable std::mutex mutex_;
  Users users_;
  // Until a module first defers a key change, responses need not look for one.
  std::atomic<bool> keys_deferred_ = false;

  std::unique_ptr<CommandTable> commands_;
};

}  // namespace velmora

/// This boot cycle's store. It exists for as long as any module is loaded, but not between cycles.
KW_API velmora::UserStore& KWGetUserStore();
