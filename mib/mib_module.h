// MIB modules, the units in which objects are registered, and the communities that each admits.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class CSubAgent;

inline constexpr char MIB_TEMPLATEMODULENAME[] = "default";
/// Stands for every module, the template included, where a module's name is expected.
inline constexpr std::string_view kAllModules = "all";

struct CCommunityString {
  std::string text;
  int access;  ///< A KW_MIBACCESS_ value.
};

class CMibModule {
 public:
  static constexpr int kTemplateId = -1;

  /// The template, whose communities every later module starts with.
  explicit CMibModule(std::string_view name);
  /// Takes an id that no module of this process has had. `owner` may be null.
  CMibModule(std::string_view name, const CMibModule& pattern, CSubAgent* owner);

  int Id() const { return id_; }
  const std::string& Name() const { return name_; }
  /// The library whose code the callbacks are.
  CSubAgent* Owner() const { return owner_; }

  /// In the order in which they were added.
  const std::vector<CCommunityString>& CommunityList() const { return communities_; }
  /// Null when the module does not hold the community.
  const CCommunityString* FindCommunity(std::string_view text) const;
  /// KW_MIBACCESS_INVALID when the module does not hold the community.
  int CheckCommunity(std::string_view text) const;
  /// The same for the text up to its NUL, which it does not measure first: every callback of a
  /// request comes here.
  int CheckCommunity(const char* text) const;
  void SetCommunity(std::string_view text, int access);
  /// SetCommunity, except that it never lowers an access.
  void AddCommunity(std::string_view text, int access);
  bool RemoveCommunity(std::string_view text);

 private:
  static int next_id_;

  int id_;
  std::string name_;
  std::vector<CCommunityString> communities_;
  CSubAgent* owner_ = nullptr;
};

/// Owns modules and finds them by id and by name.
class CMibModuleList {
 public:
  /// A name that is in use passes to the new module.
  CMibModule& Insert(std::unique_ptr<CMibModule> module);
  void Remove(int id);

  CMibModule* Find(int id) const;
  CMibModule* Find(std::string_view name) const;
  /// In the order of their ids.
  std::vector<CMibModule*> All() const;

 private:
  std::map<int, std::unique_ptr<CMibModule>> by_id_;
  std::map<std::string, CMibModule*, std::less<>> by_name_;
};

}  // namespace velmora
