#include "console/owner_tag.h"

namespace velmora {

OwnerTag::Scope::Scope(OwnerTag& tag, std::string_view name) : tag_(tag), outer_(tag.Push(name)) {}

const char* OwnerTag::Get() const {
  const std::lock_guard lock(mutex_);
  return text_.c_str();
}

void OwnerTag::Set(std::string_view owner) {
  const std::lock_guard lock(mutex_);
  text_ = owner;
}

std::string OwnerTag::Push(std::string_view name) {
  const std::lock_guard lock(mutex_);
  std::string outer = text_;
  text_ = (outer.empty() ? "" : outer + '>') + std::string(name);
  return outer;
}

void OwnerTag::Pop() {
  const std::lock_guard lock(mutex_);
  const size_t last = text_.rfind('>');
  text_.erase(last == std::string::npos ? 0 : last);
}

}  // namespace velmora
