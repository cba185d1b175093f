/*
 * Keeps named secrets as name=value lines in one text file and supplies the random bytes they are
 * made from. SetKeyDirectory has to come first: until then the path is empty and ReadOrCreateKey
 * gives nothing. One mutex guards the path and each pass over the file, so threads that ask for
 * the same absent key get one value.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/runtime/file.h"
#include "platform/runtime/immortal.h"
#include "platform/runtime/path.h"
#include "platform/runtime/secrets.h"
#include "platform/runtime/text.h"

namespace kwrt {
namespace {

struct KeyFile {
  std::mutex mutex;
  std::string path;
};

std::optional<std::string> FindKey(std::string_view content, std::string_view name) {
  std::optional<std::string> key;
  while (!content.empty()) {
    std::string_view line = TakeUntil(content, '\n');
    // The last line for a name wins, and a blank value counts as absent. Only the first '='
    // splits, so "a=b=c" gives "b=c".
    if (Trim(TakeUntil(line, '=')) == name && !Trim(line).empty()) key = Trim(line);
  }
  return key;
}

std::string RandomKey(size_t length) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string key(length, '\0');
  EntropyFill(key.data(), key.size());
  // 256 is a multiple of the alphabet's 64 characters, so the remainder favours none of them.
  for (char& c : key) c = kAlphabet[static_cast<unsigned char>(c) % kAlphabet.size()];
  return key;
}

}  // namespace

void SetKeyDirectory(std::string_view directory) {
  auto& file = Immortal<KeyFile>();
  const std::lock_guard lock(file.mutex);
  file.path = CFileString(directory).Append(".keys").Text();
}

std::optional<std::string> ReadKey(std::string_view name) {
  auto& file = Immortal<KeyFile>();
  const std::lock_guard lock(file.mutex);
  return FindKey(ReadFile(file.path).value_or(""), name);
}

std::optional<std::string> ReadOrCreateKey(std::string_view name, size_t length) {
  auto& file = Immortal<KeyFile>();
  const std::lock_guard lock(file.mutex);
  if (file.path.empty()) return std::nullopt;
  const std::optional<std::string> old = ReadFile(file.path);
  // Only a missing file may count as empty: after another read error, the rewrite below would drop
  // the keys already there.
  if (!old && errno != ENOENT) return std::nullopt;

  std::string content = old.value_or("");
  if (auto key = FindKey(content, name)) return key;
  std::string key = RandomKey(length);
  if (!content.empty() && !content.ends_with('\n')) content += '\n';
  content.append(name).append("=").append(key).append("\n");
  if (!ReplaceFile(file.path, content)) return std::nullopt;
  return key;
}

}  // namespace kwrt

void EntropyFill(void* buffer, size_t size) {
  constexpr size_t kMostAtOnce = 256;
  // getentropy refuses more than 256 bytes a call: 600 go as 256, 256 and 88.
  for (size_t done = 0; done < size; done += kMostAtOnce) {
    if (getentropy(static_cast<char*>(buffer) + done, std::min(size - done, kMostAtOnce)) != 0) {
      std::abort();
    }
  }
}
