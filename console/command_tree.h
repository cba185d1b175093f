// The commands, as a tree of their words.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "console/registration.h"

namespace velmora {

/// One word of a command. A node without a registration only leads to deeper words.
class CConsoleNode {
 public:
  using Path = std::span<const std::string>;
  using Children = std::map<std::string, std::unique_ptr<CConsoleNode>>;

  explicit CConsoleNode(std::string word = {}) : word_(std::move(word)) {}

  const std::string& Word() const { return word_; }
  /// Shared, so that a running command outlives its node.
  const std::shared_ptr<const Registration>& Record() const { return record_; }
  const Children& GetChildren() const { return children_; }

  /// False when the node at `path` has a registration already.
  bool Insert(Path path, std::shared_ptr<const Registration> record);
  /// Removes the node at `path`, which is not empty, with everything below it.
  void Remove(Path path);
  void RemoveCommandsOf(const CSubAgent* module);

  /// The child with exactly this word, or else all whose words begin with it.
  std::vector<const CConsoleNode*> FindChildren(const std::string& word) const;

 private:
  bool Used() const { return record_ != nullptr || !children_.empty(); }

  std::string word_;
  std::shared_ptr<const Registration> record_;
  Children children_;
};

/// The tree and the help contexts that its commands have named. Guarded by the MIB lock.
class CConsoleRoot {
 public:
  /// Where a line's leading words lead. Valid until the tree changes.
  struct Match {
    const CConsoleNode* node;
    size_t words_used = 0;
    /// Not empty when the next word begins several of the node's children.
    std::vector<const CConsoleNode*> candidates;

    bool AtRoot() const { return words_used == 0; }
  };

  /// False when the command is taken or has no words.
  bool Register(Registration record);
  void Deregister(std::string_view command);
  void RemoveCommandsOf(const CSubAgent* module) { top_.RemoveCommandsOf(module); }

  /// Follows the words, each of which may be abbreviated, as far as they name commands.
  Match Find(CConsoleNode::Path words) const;

  const CConsoleNode& Top() const { return top_; }
  /// A context stays listed when its commands have gone.
  const std::set<std::string>& HelpContexts() const { return contexts_; }

 private:
  CConsoleNode top_;
  std::set<std::string> contexts_;
};

}  // namespace velmora
