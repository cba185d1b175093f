// Lookups and changes in memory; ini_storage.cpp reads and writes the files.

#include "foundation/ini_file.h"

#include <algorithm>

#include "platform/runtime/text.h"

namespace velmora {
namespace {

bool IsOneLine(std::string_view text) { return text.find_first_of("\r\n") == text.npos; }

bool IsKey(std::string_view key) {
  return IsOneLine(key) && key.find('=') == key.npos && kwrt::Trim(key) == key;
}

}  // namespace

CIniFile::CIniFile(std::string_view file) : file_(file) { Rescan(); }

void CIniFile::SetFile(std::string_view file) {
  const std::lock_guard lock(mutex_);
  file_ = file;
}

std::string CIniFile::File() const {
  const std::lock_guard lock(mutex_);
  return file_;
}

bool CIniFile::RegisterEnum(std::string_view key, const CEnum& words) {
  const std::lock_guard lock(mutex_);
  return enums_.emplace(key, &words).second;
}

bool CIniFile::DeregisterEnum(std::string_view key, const CEnum& /*words*/) {
  const std::lock_guard lock(mutex_);
  return enums_.erase(std::string(key)) > 0;
}

bool CIniFile::GetValue(std::string_view key, std::string& value) const {
  const std::lock_guard lock(mutex_);
  const auto found = content_.values.find(key);
  if (found != content_.values.end()) value = found->second;
  return found != content_.values.end();
}

const char* CIniFile::GetValue(std::string_view key) const {
  const std::lock_guard lock(mutex_);
  const auto found = content_.values.find(key);
  return found != content_.values.end() ? found->second.c_str() : nullptr;
}

bool CIniFile::GetValue(std::string_view key, int& value, const CEnum& words) const {
  std::string text;
  if (!GetValue(key, text)) return false;
  const auto number = kwrt::LeadingInt(text);
  if (number) value = *number;
  return number || words.GetValue(text, value);
}

bool CIniFile::GetValue(std::string_view key, int& value) const {
  const CEnum none;
  const CEnum* words = &none;
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = enums_.find(key); found != enums_.end()) words = found->second;
  }
  return GetValue(key, value, *words);
}

bool CIniFile::GetValue(std::string_view key, unsigned& value) const {
  const auto number = kwrt::LeadingUnsigned(ValueOr<std::string>(key, ""));
  if (number) value = *number;
  return number.has_value();
}

bool CIniFile::GetValue(std::string_view key, bool& value) const {
  int number = 0;
  if (!GetValue(key, number, booleans_)) return false;
  value = number > 0;
  return true;
}

bool CIniFile::GetHexValue(std::string_view key, std::string& octets) const {
  return ParseHex(ValueOr<std::string>(key, ""), octets);
}

bool CIniFile::GetNextValue(std::string& key, std::string& value) const {
  const std::lock_guard lock(mutex_);
  const auto next = content_.values.upper_bound(key);
  if (next == content_.values.end()) return false;
  key = next->first;
  value = next->second;
  return true;
}

bool CIniFile::GetMultipleValues(std::string_view key, std::vector<std::string>& values) {
  const std::lock_guard lock(mutex_);
  const auto [first, last] = content_.multi_values.equal_range(key);
  for (auto entry = first; entry != last; ++entry) values.push_back(entry->second);
  if (first != last) return true;
  auto single = content_.values.extract(std::string(key));
  if (single.empty()) return false;
  values.push_back(std::move(single.mapped()));
  Changed(single.key());
  return true;
}

bool CIniFile::GetMultipleHexValues(std::string_view key, std::vector<std::string>& values) {
  const auto already_there = std::ssize(values);
  return GetMultipleValues(key, values) &&
         std::all_of(values.begin() + already_there, values.end(),
                     [](std::string& value) { return ParseHex(value, value); });
}

// A read trims the values that it finds, and so does a change, which a save must keep as it is.
bool CIniFile::SetValue(std::string_view key, std::string_view value) {
  value = kwrt::Trim(value);
  if (!IsKey(key) || !IsOneLine(value)) return false;
  if (IsRedirect(key)) return Redirect(key, value);
  const std::lock_guard lock(mutex_);
  std::string& stored = content_.values[std::string(key)];
  if (stored != value) stored = value;
  if (const auto saved = content_.saved_values.find(key); saved != content_.saved_values.end()) {
    content_.saved_values.erase(saved);
  }
  Changed(std::string(key));
  return true;
}

void CIniFile::Changed(const std::string& key) { content_.changed[key] = ++changes_; }

bool CIniFile::SetUnsavedValue(std::string_view key, std::string_view value) {
  value = kwrt::Trim(value);
  if (!IsKey(key) || !IsOneLine(value) || IsRedirect(key)) return false;
  const std::lock_guard lock(mutex_);
  if (!content_.saved_values.contains(key)) {
    const auto stored = content_.values.find(key);
    content_.saved_values.emplace(
        key, stored != content_.values.end() ? std::optional(stored->second) : std::nullopt);
  }
  content_.values[std::string(key)] = value;
  return true;
}

bool CIniFile::SetValue(std::string_view key, const char* value) {
  return SetValue(key, std::string_view(value));
}

bool CIniFile::SetValue(std::string_view key, int value) {
  return SetValue(key, std::to_string(value));
}

bool CIniFile::SetValue(std::string_view key, unsigned value) {
  return SetValue(key, std::to_string(value));
}

bool CIniFile::SetValue(std::string_view key, bool value) {
  return SetValue(key, value ? "1" : "0");
}

bool CIniFile::SetHexValue(std::string_view key, std::string_view octets) {
  return !octets.empty() && SetValue(key, kwrt::ToHex(octets));
}

// A redirect names one file, which SetValue() checks before it reads it.
bool CIniFile::SetMultipleValues(std::string_view key, const std::vector<std::string>& values) {
  if (!IsKey(key) || IsRedirect(key) || !std::all_of(values.begin(), values.end(), IsOneLine)) {
    return false;
  }
  const std::lock_guard lock(mutex_);
  content_.multi_values.erase(std::string(key));
  for (const std::string& value : values) content_.multi_values.emplace(key, kwrt::Trim(value));
  Changed(std::string(key));
  return true;
}

bool CIniFile::SetMultipleHexValues(std::string_view key, const std::vector<std::string>& values) {
  std::vector<std::string> texts;
  for (const std::string& octets : values) {
    if (octets.empty()) return false;
    texts.push_back(kwrt::ToHex(octets));
  }
  return SetMultipleValues(key, texts);
}

bool CIniFile::ParseHex(std::string_view text, std::string& octets) {
  std::string parsed;
  for (const std::string& word : kwrt::ParseTokens(text, ' ')) {
    const size_t digits = kwrt::HexDigitValue(word[1]) >= 0 ? 2 : 1;
    const auto number = kwrt::ToUInt32(word.substr(0, digits), 16);
    if (!number) return false;
    parsed += static_cast<char>(*number);
  }
  if (parsed.empty()) return false;
  octets = std::move(parsed);
  return true;
}

}  // namespace velmora
