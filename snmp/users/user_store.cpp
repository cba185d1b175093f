/*
 * Holds the SNMPv3 users in memory, ordered by name, and keeps the user file in step with them. A
 * user is identified by engine id and name together. Stored users are never altered in place:
 * Change puts a modified copy in the old one's position, so a pointer handed out earlier stays
 * valid and constant. `mutex_` guards the users and `file_mutex_` the file; where both are needed,
 * `file_mutex_` is taken first. Adding and removing go through Refuses, so nothing changes while
 * the file may not be written.
 */
#include <utility>
#include <vector>

#include <velmora/log.h>
#include <velmora/master_agent.h>
#include <velmora/user_store.h>

#include "platform/runtime/byte_reader.h"
#include "platform/runtime/crypto.h"
#include "platform/runtime/text.h"
#include "snmp/users/user_commands.h"
#include "snmp/users/user_file.h"
#include "snmp/users/user_text.h"

namespace velmora {
namespace {

std::atomic<UserStore*> instance = nullptr;

vok::IpAddr AgentAddress() {
  return vok::IpAddr(kwrt::ByteReader(master->AgentInfo(false)->ipAddress).U32(0));
}

/// The first of the users called `name` that `matches` accepts, or the end.
template <typename Users, typename Predicate>
auto FindNamed(Users& users, std::string_view name, Predicate matches) {
  // Several users can share a name, one for each engine, and they lie side by side from
  // lower_bound on.
  for (auto entry = users.lower_bound(name); entry != users.end() && entry->first == name;
       ++entry) {
    if (matches(*entry->second)) return entry;
  }
  return users.end();
}

template <typename Users>
auto FindUserIt(Users& users, std::string_view engine_id, std::string_view name) {
  return FindNamed(users, name,
                   [&](const snmp::Target& user) { return user.EngineId() == engine_id; });
}

template <typename Users>
snmp::TargetPtr UserOrNull(const Users& users, typename Users::const_iterator entry) {
  return entry != users.end() ? entry->second : nullptr;
}

// The exchange empties each pending key, so it is applied once. Both keys change within one call
// of Change, and no reader sees a new one beside an old one.
void ApplyPendingKeys(snmp::Target& user) {
  snmp::USMAttributes& attributes = user.Attributes();
  if (!attributes.pendingAuthKey.empty()) {
    user.SetAuthKey(std::exchange(attributes.pendingAuthKey, {}));
  }
  if (!attributes.pendingPrivKey.empty()) {
    user.SetPrivKey(std::exchange(attributes.pendingPrivKey, {}));
  }
  attributes.keyChangePending = false;
}

}  // namespace

UserStore* UserStore::Create(const std::string& file, uint16_t port) {
  // The old store writes its file when it is destroyed. That has to be over before the new one
  // reads, as both may use the same file.
  Destroy();
  std::unique_ptr<UserStore> store(new UserStore(file, port));
  return instance = store.release();
}

// The pointer is cleared first, so Instance already gives null while the destructor runs.
void UserStore::Destroy() { const std::unique_ptr<UserStore> store(instance.exchange(nullptr)); }

UserStore* UserStore::Instance() { return instance; }

UserStore::UserStore(const std::string& file, uint16_t port)
    : engine_id_(master->GetEngineId()),
      local_endpoint_{AgentAddress(), port},
      file_(std::make_unique<UserFile>(file)) {
  Insert(LocalTarget());  // The discovery user.
  LoadUsers();
  commands_ = std::make_unique<CommandTable>(UserCommands());
}

UserStore::~UserStore() {
  const std::lock_guard file_lock(file_mutex_);
  TakeBack();
  Write();
}

snmp::Target UserStore::LocalTarget() const {
  snmp::Target target(local_endpoint_.address, local_endpoint_.port);
  target.SetEngineId(engine_id_);
  return target;
}

void UserStore::LoadUsers() {
  // Insert turns down a second user with the same engine id and name, so the first of two
  // duplicates in the file wins.
  for (snmp::Target& user : file_->Load()) Insert(std::move(user));
}

bool UserStore::SaveUsers() const {
  const std::lock_guard file_lock(file_mutex_);
  return Write();
}

bool UserStore::Write() const {
  // The users are listed under the file's lock, so that the last write has the latest list.
  std::vector<snmp::TargetPtr> named;
  {
    // Held only while the pointers are copied. Lookups for incoming messages then do not wait for
    // the encryption and the disk.
    const std::lock_guard lock(mutex_);
    for (const auto& [name, user] : users_) {
      if (!name.empty()) named.push_back(user);
    }
  }
  return saved_ = file_->Save(named);
}

bool UserStore::IsSaved() const { return saved_; }

std::optional<std::string> UserStore::CheckFile() {
  const std::lock_guard file_lock(file_mutex_);
  return TakeBack();
}

// The caller holds `file_mutex_`, except that Insert takes `mutex_` by itself. A user that the
// store already has is kept as it is in memory.
std::optional<std::string> UserStore::TakeBack() {
  std::vector<snmp::Target> found;
  auto why = file_->TakeBack(found);
  for (snmp::Target& user : found) Insert(std::move(user));
  return why;
}

bool UserStore::Refuses() {
  const auto why = TakeBack();
  if (why) KWLog(KW_LOG_WARNING, "[SNMP][USM] %s", why->c_str());
  return why.has_value();
}

bool UserStore::Insert(snmp::Target user, bool replace) {
  // Only a warning: the user is still stored, so that its record is not lost.
  if (user.Attributes().Priv() == snmp::PrivType::kDes && kwrt::DesCbc() == nullptr) {
    KWLog(KW_LOG_WARNING, "[SNMP][USM] OpenSSL has no DES, so user %s cannot use privacy",
          user.UserName().c_str());
  }
  const auto shared = std::make_shared<const snmp::Target>(std::move(user));
  const std::string& name = shared->UserName();
  std::vector<snmp::TargetPtr> replaced;
  {
    const std::lock_guard lock(mutex_);
    // Checked before anything is erased, so a refused insert leaves the store as it was.
    if (FindUserIt(users_, shared->EngineId(), name) != users_.end()) return false;
    // One engine answers at an address and port. When it has a new engine id, it is the same
    // receiver, and a user kept under the old id would take every inform to it and fail.
    for (auto entry = users_.lower_bound(name); entry != users_.end() && entry->first == name;) {
      const snmp::Target& other = *entry->second;
      if (replace && other.Endpoint() == shared->Endpoint() && other.EngineId() != engine_id_) {
        replaced.push_back(entry->second);
        entry = users_.erase(entry);
      } else {
        ++entry;
      }
    }
    users_.emplace(name, shared);
  }
  // Logged after the lock is released. `replaced` keeps the erased users alive until then.
  for (const snmp::TargetPtr& old : replaced) {
    KWLog(KW_LOG_INFO, "[SNMP][USM] Replaced remote user %s of %s, of engine id %s", name.c_str(),
          AddressPortText(old->Endpoint()).c_str(), kwrt::ToHex(old->EngineId()).c_str());
  }
  return true;
}

bool UserStore::AddUser(snmp::USMAttributes attributes) {
  return AddAndSave(std::move(attributes), LocalTarget(), false);
}

bool UserStore::AddUser(snmp::USMAttributes attributes, snmp::Target target) {
  // The engine id alone makes a user local, and the peer knows a remote user's passwords.
  return target.EngineId() != engine_id_ &&
         AddAndSave(std::move(attributes), std::move(target), true);
}

bool UserStore::AddAndSave(snmp::USMAttributes attributes, snmp::Target target, bool replace) {
  target.SetAttributes(std::move(attributes));
  // The keys are localised to the engine id, so the target must have it by now. This hashing is
  // slow, and it is done before any lock is taken.
  if (!target.CalculateKeys() || !UserFile::CanHold(target)) return false;
  const std::lock_guard file_lock(file_mutex_);
  if (Refuses() || !Insert(std::move(target), replace)) return false;
  // A failed write does not undo the change. IsSaved reports it.
  Write();
  return true;
}

bool UserStore::RemoveUser(std::string_view engine_id, std::string_view name) {
  const std::lock_guard file_lock(file_mutex_);
  if (Refuses()) return false;
  {
    const std::lock_guard lock(mutex_);
    const auto entry = FindUserIt(users_, engine_id, name);
    // The discovery user has the empty name and cannot be removed.
    if (entry == users_.end() || name.empty()) return false;
    users_.erase(entry);
  }
  Write();
  return true;
}

snmp::TargetPtr UserStore::FindUser(std::string_view engine_id, std::string_view name) const {
  const std::lock_guard lock(mutex_);
  return UserOrNull(users_, FindUserIt(users_, engine_id, name));
}

snmp::TargetPtr UserStore::FindUser(std::string_view name) const {
  const std::lock_guard lock(mutex_);
  // Gives the first user whose name does not sort before `name`. With "bob" absent, that may be
  // "carol", so the caller has to compare the name.
  return UserOrNull(users_, users_.lower_bound(name));
}

// Null starts the walk. Each step searches afresh by engine id and name, so no lock is held
// between calls and a user changed meanwhile is still found. If it was removed, the walk ends
// there.
snmp::TargetPtr UserStore::FindNextUser(const snmp::TargetPtr& user) const {
  const std::lock_guard lock(mutex_);
  if (!user) return UserOrNull(users_, users_.begin());
  const auto entry = FindUserIt(users_, user->EngineId(), user->UserName());
  return entry != users_.end() ? UserOrNull(users_, std::next(entry)) : nullptr;
}

snmp::TargetPtr UserStore::FindUserAt(std::string_view name,
                                      const vok::IpEndpoint& endpoint) const {
  const std::lock_guard lock(mutex_);
  return UserOrNull(users_, FindNamed(users_, name, [&](const snmp::Target& user) {
                      return user.Endpoint() == endpoint;
                    }));
}

// `change` works on a copy while `mutex_` is held, so two changes cannot overwrite each other. It
// must leave the user name alone, because the entry stays under its old key in the map.
snmp::TargetPtr UserStore::Change(std::string_view engine_id, std::string_view name,
                                  const std::function<void(snmp::Target&)>& change) {
  const std::lock_guard lock(mutex_);
  const auto entry = FindUserIt(users_, engine_id, name);
  if (entry == users_.end()) return nullptr;
  const auto changed = std::make_shared<snmp::Target>(*entry->second);
  change(*changed);
  return entry->second = changed;
}

bool UserStore::EnableUser(std::string_view engine_id, std::string_view name) {
  Change(engine_id, name, [](snmp::Target& user) { user.Attributes().enabled = true; });
  return true;
}

bool UserStore::DisableUser(std::string_view engine_id, std::string_view name) {
  Change(engine_id, name, [](snmp::Target& user) { user.Attributes().enabled = false; });
  return true;
}

bool UserStore::UpdateTarget(const snmp::Target& target) {
  // Keys that a record cannot hold are turned down here, or the user would be lost at the next
  // load. The file is not written by this call.
  if (!UserFile::CanHold(target)) return false;
  const auto update = [&](snmp::Target& user) {
    user.SetEngineBoots(target.EngineBoots());
    user.SetEngineTime(target.EngineTime());
    user.SetAuthKey(target.AuthKey());
    user.SetPrivKey(target.PrivKey());
  };
  return Change(target.EngineId(), target.UserName(), update) != nullptr;
}

bool UserStore::DeferKeyChange(std::string_view engine_id, std::string_view name,
                               std::string_view key, unsigned which) {
  if (!UserFile::CanHoldKey(key)) return false;
  // Set before the key is stored, so that ApplyKeyChange cannot see a pending key and still leave
  // early.
  keys_deferred_ = true;
  const auto defer = [&](snmp::Target& user) {
    snmp::USMAttributes& attributes = user.Attributes();
    (which != 0 ? attributes.pendingPrivKey : attributes.pendingAuthKey) = key;
    attributes.keyChangePending = true;
  };
  return Change(engine_id, name, defer) != nullptr;
}

void UserStore::ApplyKeyChange(std::string_view engine_id, std::string_view name) {
  if (!keys_deferred_) return;
  const snmp::TargetPtr user = FindUser(engine_id, name);
  // The test and the change are two separate steps. If another thread applied the keys in between,
  // ApplyPendingKeys finds them empty and leaves the current ones alone.
  if (user && user->Attributes().keyChangePending) Change(engine_id, name, ApplyPendingKeys);
}

}  // namespace velmora

velmora::UserStore& KWGetUserStore() { return *velmora::UserStore::Instance(); }
