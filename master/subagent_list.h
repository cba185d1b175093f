#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "master/subagent.h"

namespace velmora {

/// The modules of a boot cycle. Every operation takes the MIB lock. A module's entries may load and
/// unload modules, so whoever calls one holds its own pointer and no iterator.
class CSubAgentList {
 public:
  using Module = std::shared_ptr<CSubAgent>;

  /// The module's id, or -1.
  int Load(const std::string& path, int requester);
  /// Both are false for null, and for a module that the requester has not loaded.
  bool Stop(const Module& module, int requester);
  bool Unload(const Module& module, int requester);

  /// Empties the list, which then refuses loads until Reset, as it does at first.
  void UnloadAll();
  void Reset();
  bool IsShutDown() const;

  /// These find a module during its first start too, before it is listed.
  Module Get(int id) const;
  Module Get(std::string_view path) const;
  Module GetAt(const void* address) const;

  /// The listed module after `id`, or for 0 the first.
  Module GetNext(int id, bool active_only) const;
  /// The listed modules that are loaded.
  std::vector<Module> Active() const;
  /// Unloaded modules included.
  int Count() const;

 private:
  template <typename Predicate>
  Module Find(Predicate matches) const;
  Module Open(const std::string& path, int requester, bool lazy);
  void LogLoading(const std::string& path, int requester) const;
  void AddWithRequesters(const Module& module, std::set<int>& seen,
                         std::vector<Module>& order) const;

  /// In the order in which their first starts ended, so each follows the modules it loaded.
  std::vector<Module> listed_;
  std::vector<Module> starting_;
  int next_id_ = 1;
  bool shut_down_ = true;
};

}  // namespace velmora
