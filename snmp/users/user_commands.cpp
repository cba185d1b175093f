/*
 * Carries out the console commands that add, remove and list SNMPv3 users, local and remote. Each
 * handler checks its words, and one that changes users also asks MayChange before it searches or
 * alters the store. The store makes the change in memory and writes the file, and WarnUnlessSaved
 * tells the operator when that write failed. A local user is one under the agent's own engine id;
 * a remote one has the engine id that was typed or discovered.
 */
#include "snmp/users/user_commands.h"

#include <optional>
#include <span>
#include <utility>

#include <velmora/console.h>
#include <velmora/master_agent.h>
#include <velmora/notify.h>
#include <velmora/traps.h>
#include <velmora/user_store.h>

#include "platform/runtime/text.h"
#include "snmp/users/user_text.h"

namespace velmora {
namespace {

/// RFC 3414, usmUserName.
constexpr size_t kMaxUserNameLength = 32;

// Takes the words from the user name onwards. The name is checked here, and the protocols and
// passwords are left to ParseUser.
std::optional<snmp::USMAttributes> ParseNewUser(std::span<const std::string> fields) {
  // Access control knows a user by a text that ends at a NUL, and would take it for another.
  const std::string& name = fields.front();
  if (name.empty() || name.size() > kMaxUserNameLength || name.find('\0') != name.npos) {
    KWConsolePrint("\nA user name must be 1 to %zu characters in length\n", kMaxUserNameLength);
    return std::nullopt;
  }
  return UserStore::ParseUser(fields);
}

/// Passes on the result of a change, after a warning when the file did not take it.
bool WarnUnlessSaved(bool changed) {
  // The change stands in memory even when the write failed, so the result still counts as a
  // success and only a warning is added.
  if (changed && !KWGetUserStore().IsSaved()) {
    KWConsolePrint("\nCould not write the user file: this change may not survive a restart\n");
  }
  return changed;
}

/// True when users may change; otherwise says why not.
bool MayChange(UserStore& store) {
  // CheckFile may also bring back users whose records have become readable. It therefore runs
  // before a handler looks for a user, so that the search sees them.
  const auto why = store.CheckFile();
  if (why) KWConsolePrint("\n%s\n", why->c_str());
  return !why;
}

// On success the caller goes on to read the engine id from `target`.
bool Discover(snmp::Target& target) {
  const std::string address = target.Endpoint().address.ToChar();
  KWConsolePrint("Attempting to discover remote host %s...\n", address.c_str());
  ITrapRouter* router = KWSnmpGetTrapRouter();
  if (router == nullptr || !router->Discover(&target)) {
    KWConsolePrint("Could not discover remote host %s\n", address.c_str());
    return false;
  }
  KWConsolePrint("Discovered %s\n", address.c_str());
  return true;
}

bool SetEngineId(snmp::Target& target, std::string_view text) {
  auto engine_id = ParseEngineId(text);
  if (!engine_id) {
    KWConsolePrint("An engine id must be 5 to 32 octets in hexadecimal\n");
    return false;
  }
  target.SetEngineId(std::move(*engine_id));
  return true;
}

/// Names the remote users of `name` that AddUser will replace with the one at `target`.
void SayWhomItReplaces(const UserStore& store, const snmp::Target& target,
                       const std::string& name) {
  const vok::IpEndpoint& endpoint = target.Endpoint();
  // FindUser(name) may give a user with a later name when there is none of this one, so the loop
  // compares the name from the start. Users of one name lie side by side, and the first other name
  // ends the walk.
  for (auto user = store.FindUser(name); user && user->UserName() == name;
       user = store.FindNextUser(user)) {
    // The same test as in UserStore::Insert, which does the replacing: same name, same endpoint,
    // and not a local user. The two have to agree, or the console would name the wrong users.
    if (user->Endpoint() == endpoint && user->EngineId() != master->GetEngineId()) {
      KWConsolePrint("Replacing remote user %s of %s:%hu, of engine id %s\n", name.c_str(),
                     endpoint.address.ToChar().c_str(), endpoint.port,
                     kwrt::ToHex(user->EngineId()).c_str());
    }
  }
}

bool CommandUserAdd(const Words& words) {
  if (words.empty()) return false;
  UserStore& store = KWGetUserStore();
  if (!MayChange(store)) return true;
  // Only a user under the agent's own engine id counts. A remote user may have the same name.
  if (store.FindUser(master->GetEngineId(), words[0])) {
    KWConsolePrint("\nUser already exists\n");
    return true;
  }
  auto attributes = ParseNewUser(words);
  return attributes && WarnUnlessSaved(store.AddUser(std::move(*attributes)));
}

bool CommandUserRemove(const Words& words) {
  if (words.size() != 1) return false;
  UserStore& store = KWGetUserStore();
  if (!MayChange(store)) return true;
  if (!WarnUnlessSaved(store.RemoveUser(master->GetEngineId(), words[0]))) {
    KWConsolePrint("\nUser %s does not exist\n", words[0].c_str());
  }
  return true;
}

bool CommandUserList(const Words& /*words*/) {
  KWConsolePrint("\n    HOST                 USER                AUTH TYPE     PRIV TYPE \n");
  KWConsolePrint("    ----                 ----                ---------     --------- \n");
  UserStore& store = KWGetUserStore();
  // Asked before the walk, so that users just taken back are in the table. The reason itself is
  // printed below the table.
  const auto why = store.CheckFile();
  for (auto user = store.FindNextUser(nullptr); user; user = store.FindNextUser(user)) {
    // The discovery user has an empty name and is not shown.
    if (user->UserName().empty()) continue;
    const bool local = user->EngineId() == master->GetEngineId();
    KWConsolePrint("    %-20s", local ? "local" : AddressPortText(user->Endpoint()).c_str());
    KWConsolePrint(" %-20s", user->UserName().c_str());
    KWConsolePrint("%-14s", user->Attributes().AuthProtocol());
    KWConsolePrint("%s\n", user->Attributes().PrivProtocol());
  }
  KWConsolePrint("\n");
  if (why) KWConsolePrint("%s\n\n", why->c_str());
  return true;
}

bool CommandUserRemoteAdd(const Words& words) {
  // The words are address, name, auth, auth pass, priv, priv pass and engine id, numbered from 0.
  // An engine id is thus read only when all six words before it are given; with fewer, the host is
  // asked for it.
  constexpr size_t kEngineIdWord = 6;
  if (words.size() < 2) return false;
  UserStore& store = KWGetUserStore();
  if (!MayChange(store)) return true;
  auto attributes = ParseNewUser(std::span(words).subspan(1));
  if (!attributes) return false;
  const auto endpoint = ParseAddressPort(words[0]);
  if (!endpoint) {
    KWConsolePrint("Address format invalid. Try <addr>:<port>\n");
    return false;
  }

  snmp::Target target(endpoint->address, endpoint->port);
  // Discovery talks to the remote host, so it waits until the user and the address have been
  // parsed.
  const bool identified =
      words.size() > kEngineIdWord ? SetEngineId(target, words[kEngineIdWord]) : Discover(target);
  if (!identified) return false;
  // The store tells local from remote by the engine id alone, so such a user would count as local.
  if (target.EngineId() == master->GetEngineId()) {
    KWConsolePrint("A remote user cannot have this agent's own engine id\n");
    return false;
  }
  // A reference into `attributes`, which the last line moves from. It must not be used after that.
  const std::string& name = attributes->userName;
  if (store.FindUser(target.EngineId(), name)) {
    KWConsolePrint("User already exists\n");
    return false;
  }
  // Has to come before AddUser, which erases the users that are named here.
  SayWhomItReplaces(store, target, name);
  return WarnUnlessSaved(store.AddUser(std::move(*attributes), std::move(target)));
}

bool CommandUserRemoteRemove(const Words& words) {
  if (words.size() != 2) return false;
  const auto endpoint = ParseAddressPort(words[0]);
  if (!endpoint) {
    KWConsolePrint("Invalid address string\n");
    return false;
  }
  UserStore& store = KWGetUserStore();
  if (!MayChange(store)) return true;
  const std::string& name = words[1];
  // The operator gives an address, but the store removes by engine id, so the user found there
  // supplies it. `user` also keeps that engine id alive while the store erases its entry.
  const snmp::TargetPtr user = store.FindUserAt(name, *endpoint);
  if (user && WarnUnlessSaved(store.RemoveUser(user->EngineId(), name))) return true;
  KWConsolePrint("Could not find user %s\n", name.c_str());
  return false;
}

}  // namespace

std::vector<Command> UserCommands() {
  static constexpr char kContext[] = "snmpv3";
  return {
      {"user", "Manipulate SNMPv3 users.", "", nullptr, kContext},
      {"user add", "Add user to agent.",
       "user add <username> [auth] [auth pass] [priv] [priv pass]\n"
       "Valid values for auth are: MD5, SHA\n"
       "Valid values for priv are: DES\n"
       "auth and priv parameters are optional.",
       CommandUserAdd, kContext},
      {"user remove", "Remove user from agent.", "user remove <username>", CommandUserRemove,
       kContext},
      {"user list", "List users.", "user list", CommandUserList, kContext},
      {"user remote", "Remote user commands.", "user remote <add|remove>", nullptr, kContext},
      {"user remote add", "Add remote user to agent (for INFORM PDU's).",
       "user remote add <remote addr>:<port> <username> [auth] [auth pass] [priv] [priv pass] "
       "[engineid]\n"
       "If the remote host does not respond to discovery, the user will not be added.\n"
       "auth can be: MD5, SHA\n"
       "priv can be: DES\n"
       "engineid is a hex string. If not provided then it will be discovered.",
       CommandUserRemoteAdd, kContext},
      {"user remote remove", "Remove remote user from agent.",
       "user remote remove <remoteaddr>:<port> <username>", CommandUserRemoteRemove, kContext},
  };
}

}  // namespace velmora
