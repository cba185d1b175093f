#include "console/command_tree.h"

#include <utility>

#include "console/tokenizer.h"

namespace velmora {

bool CConsoleNode::Insert(Path path, std::shared_ptr<const Registration> record) {
  if (path.empty()) {
    if (record_) return false;
    record_ = std::move(record);
    return true;
  }
  std::unique_ptr<CConsoleNode>& child = children_[path.front()];
  if (!child) child = std::make_unique<CConsoleNode>(path.front());
  return child->Insert(path.subspan(1), std::move(record));
}

void CConsoleNode::Remove(Path path) {
  const auto child = children_.find(path.front());
  if (child == children_.end()) return;
  if (path.size() > 1) {
    child->second->Remove(path.subspan(1));
    if (child->second->Used()) return;
  }
  children_.erase(child);
}

void CConsoleNode::RemoveCommandsOf(const CSubAgent* module) {
  if (record_ && record_->module == module) record_.reset();
  for (const auto& [word, child] : children_) child->RemoveCommandsOf(module);
  std::erase_if(children_, [](const auto& entry) { return !entry.second->Used(); });
}

std::vector<const CConsoleNode*> CConsoleNode::FindChildren(const std::string& word) const {
  std::vector<const CConsoleNode*> found;
  for (auto child = children_.lower_bound(word);
       child != children_.end() && child->first.starts_with(word); ++child) {
    found.push_back(child->second.get());
    if (child->first == word) break;
  }
  return found;
}

bool CConsoleRoot::Register(Registration record) {
  const Words path = TokenizeLine(record.command);
  const auto shared = std::make_shared<const Registration>(std::move(record));
  if (path.empty() || !top_.Insert(path, shared)) return false;
  if (!shared->context.empty()) contexts_.insert(shared->context);
  return true;
}

void CConsoleRoot::Deregister(std::string_view command) {
  if (const Words path = TokenizeLine(command); !path.empty()) top_.Remove(path);
}

CConsoleRoot::Match CConsoleRoot::Find(CConsoleNode::Path words) const {
  Match match{&top_};
  for (const std::string& word : words) {
    std::vector<const CConsoleNode*> found = match.node->FindChildren(word);
    if (found.size() != 1) {
      match.candidates = std::move(found);
      break;
    }
    match.node = found.front();
    ++match.words_used;
  }
  return match;
}

}  // namespace velmora
