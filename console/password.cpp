#include "console/password.h"

#include <array>
#include <utility>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "foundation/ini_file.h"
#include "platform/runtime/file.h"
#include "platform/runtime/secrets.h"

namespace velmora {
namespace {

constexpr char PW_INIVAR[] = "ConsolePassword";
constexpr char kLegacyFile[] = "console.dat";
constexpr char kLegacyKeyName[] = "LegacyConsoleKey";
constexpr size_t kLegacyKeyLength = 23;
constexpr size_t kMaxLegacyPassword = 255;

/// KWPasswordEncrypt or KWPasswordDecrypt on a string. Both get the same room, so that whatever
/// can be stored can be read back.
std::optional<std::string> Convert(decltype(KWPasswordEncrypt)* convert, const std::string& text) {
  std::array<char, 1023> result;
  const int length =
      convert(text.data(), static_cast<int>(text.size()), result.data(), result.size());
  if (length < 0) return std::nullopt;
  return std::string(result.data(), length);
}

std::string UnmanglePassword(std::string stored, const std::string& key) {
  for (size_t i = 0; i < stored.size(); ++i) {
    stored[i] = static_cast<char>(~(stored[i] ^ key[i % key.size()]));
  }
  return stored;
}

std::optional<std::string> ReadLegacyPassword() {
  const std::optional<std::string> stored = kwrt::ReadFile(master->MakeConfigPath(kLegacyFile));
  if (!stored) return std::nullopt;
  const std::optional<std::string> key = kwrt::ReadKey(kLegacyKeyName);
  if (!key || key->size() != kLegacyKeyLength) {
    KWLog(KW_LOG_WARNING, "%s is not used: .keys has no %s of %zu characters", kLegacyFile,
          kLegacyKeyName, kLegacyKeyLength);
    return std::nullopt;
  }
  return UnmanglePassword(stored->substr(0, kMaxLegacyPassword), *key);
}

}  // namespace

void ConsolePassword::LoadPassword() {
  std::string stored;
  if (!master->GetIniFile().GetValue(PW_INIVAR, stored)) return Remember(ReadLegacyPassword());
  std::optional<std::string> password = Convert(KWPasswordDecrypt, stored);
  if (!password) KWLog(KW_LOG_WARNING, "%s in init.cfg cannot be decrypted", PW_INIVAR);
  Remember(std::move(password));
}

bool ConsolePassword::SetPassword(const std::string& password) {
  Remember(password);
  const std::optional<std::string> stored = Convert(KWPasswordEncrypt, password);
  CIniFile& settings = master->GetIniFile();
  return stored && settings.SetValue(PW_INIVAR, *stored) && settings.SaveValue(PW_INIVAR);
}

std::optional<std::string> ConsolePassword::Get() const {
  const std::lock_guard lock(mutex_);
  return password_;
}

void ConsolePassword::Remember(std::optional<std::string> password) {
  const std::lock_guard lock(mutex_);
  password_ = std::move(password);
}

}  // namespace velmora
