#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace velmora {

/// Words for the values of a setting, in any letter case.
class CEnum {
 public:
  CEnum() = default;
  CEnum(std::initializer_list<std::pair<std::string_view, int>> words);
  virtual ~CEnum() = default;

  void AddValue(std::string_view word, int value);
  bool GetValue(std::string_view word, int& value) const;

  /// The first word added for `value`, in lower case; or null.
  const std::string* Name(int value) const;
  bool GetName(int value, std::string& word) const;

 private:
  std::map<std::string, int> values_;
  std::map<int, std::string> first_names_;
};

}  // namespace velmora
