#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace velmora {

/// Tells a handler who is typing: "console>script(agent.cfg:3)".
class OwnerTag {
 public:
  /// Adds a name for its own lifetime. Unlike Pop it copes with a ">" in the name.
  class Scope {
   public:
    Scope(OwnerTag& tag, std::string_view name);
    ~Scope() { tag_.Set(outer_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    OwnerTag& tag_;
    std::string outer_;
  };

  /// Valid until the tag changes.
  const char* Get() const;
  void Set(std::string_view owner);
  /// Returns the tag as it was.
  std::string Push(std::string_view name);
  void Pop();

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace velmora
