#include "foundation/enum.h"

#include "platform/runtime/text.h"

namespace velmora {

CEnum::CEnum(std::initializer_list<std::pair<std::string_view, int>> words) {
  for (const auto& [word, value] : words) AddValue(word, value);
}

void CEnum::AddValue(std::string_view word, int value) {
  const std::string lower = kwrt::MakeLower(word);
  values_[lower] = value;
  first_names_.try_emplace(value, lower);
}

bool CEnum::GetValue(std::string_view word, int& value) const {
  const auto found = values_.find(kwrt::MakeLower(word));
  if (found != values_.end()) value = found->second;
  return found != values_.end();
}

const std::string* CEnum::Name(int value) const {
  const auto found = first_names_.find(value);
  return found != first_names_.end() ? &found->second : nullptr;
}

bool CEnum::GetName(int value, std::string& word) const {
  const std::string* const name = Name(value);
  if (name != nullptr) word = *name;
  return name != nullptr;
}

}  // namespace velmora
