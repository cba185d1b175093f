#include "console/variables.h"

#include "platform/runtime/text.h"

namespace velmora {
namespace {

bool StartsName(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

/// The name that `text` starts with; empty when there is none.
std::string_view LeadingName(std::string_view text) {
  if (text.starts_with(Variables::kResult)) return Variables::kResult;
  size_t length = 0;
  while (length < text.size() &&
         (StartsName(text[length]) || (length > 0 && kwrt::IsDigit(text[length])))) {
    ++length;
  }
  return text.substr(0, length);
}

}  // namespace

void Variables::SetValue(std::string_view name, std::string_view value) {
  values_[std::string(name)] = value;
}

const std::string& Variables::GetValue(std::string_view name) const {
  for (const Table* table : {&values_, &oids_}) {
    if (const auto found = table->find(name); found != table->end()) return found->second;
  }
  return empty_;
}

void Variables::SetOidMapping(std::string_view name, std::string_view oid) {
  oids_[std::string(name)] = oid;
}

const std::string& Variables::GetOidName(std::string_view oid) const {
  for (const auto& [name, mapped] : oids_) {
    if (mapped == oid) return name;
  }
  return empty_;
}

std::string Variables::Expand(std::string_view line) const {
  std::string expanded;
  for (size_t dollar; (dollar = line.find('$')) != std::string_view::npos;) {
    expanded += line.substr(0, dollar);
    line.remove_prefix(dollar + 1);
    if (const std::string_view name = LeadingName(line); !name.empty()) {
      expanded += GetValue(name);
      line.remove_prefix(name.size());
    } else {
      expanded += '$';
      if (line.starts_with('$')) line.remove_prefix(1);
    }
  }
  return expanded += line;
}

}  // namespace velmora
