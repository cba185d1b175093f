#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace velmora {

/// The variables and object-identifier names that "$" expands. Nothing is ever removed, so a
/// reference stays valid until its name is set again. Guarded by the MIB lock.
class Variables {
 public:
  /// Where a command leaves its result.
  static constexpr std::string_view kResult = "?";

  void SetValue(std::string_view name, std::string_view value);
  /// The variable, else the object identifier of that name, else the empty text.
  const std::string& GetValue(std::string_view name) const;

  void SetOidMapping(std::string_view name, std::string_view oid);
  /// The first name of exactly this text, else the empty text.
  const std::string& GetOidName(std::string_view oid) const;

  /// Replaces $name, $? and $$, wherever they stand. What it puts in is not expanded again.
  std::string Expand(std::string_view line) const;

 private:
  using Table = std::map<std::string, std::string, std::less<>>;

  Table values_;
  Table oids_;
  const std::string empty_;
};

}  // namespace velmora
