// Reads arbitrary bytes as the user file and, encrypted, as one more record of it. Checks that
// saving and reading again loses no value and changes no user, and that a file with a value that
// the key does not read is not written at all.

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "foundation/ini_file.h"
#include "platform/runtime/byte_reader.h"
#include "platform/runtime/text.h"
#include "snmp/users/user_file.h"
#include "snmp/users/user_record.h"
#include "tests/support/agent.h"

namespace {

constexpr char kKey[] = "0123456789abcdefghijklmnopqrs";

size_t CountValues() {
  std::vector<std::string> values;
  velmora::CIniFile(".users").GetMultipleValues("User", values);
  return values.size();
}

bool SameUser(const snmp::Target& a, const snmp::Target& b) {
  return a.EngineId() == b.EngineId() && a.Endpoint() == b.Endpoint() &&
         a.UserName() == b.UserName() && a.AuthKey() == b.AuthKey() && a.PrivKey() == b.PrivKey() &&
         a.Attributes().Auth() == b.Attributes().Auth() &&
         a.Attributes().Priv() == b.Attributes().Priv() &&
         a.Attributes().enabled == b.Attributes().enabled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static velmora::testing::Agent agent;
  agent.Create();
  agent.Write(".keys", std::string("UserFileKey=") + kKey + "\n");

  // A redirection is opened, so none may lead out of the configuration directory.
  const std::string_view input = kwrt::AsText({data, size});
  std::string text(input);
  std::erase(text, '/');
  if (const auto ciphertext = velmora::EncryptUserRecord(kKey, input)) {
    text += "\nUser=" + kwrt::ToHex(*ciphertext) + "\n";
  }
  agent.Write(".users", text);

  const size_t values = CountValues();
  velmora::UserFile file(".users");
  const std::vector<snmp::Target> users = file.Load();
  std::vector<snmp::TargetPtr> shared;
  for (const snmp::Target& user : users) shared.push_back(std::make_shared<snmp::Target>(user));

  std::vector<snmp::Target> found;
  if (file.TakeBack(found)) {
    if (!found.empty() || file.Save(shared) || agent.Read(".users") != text) std::abort();
    return 0;
  }
  if (!found.empty() || !file.Save(shared) || CountValues() != values ||
      !std::ranges::equal(velmora::UserFile(".users").Load(), users, SameUser)) {
    std::abort();
  }
  return 0;
}
