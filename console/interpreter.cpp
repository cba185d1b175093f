#include "console/interpreter.h"

#include <exception>
#include <utility>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "console/help.h"

namespace velmora {
namespace {

using Ending = Tokenizer::Ending;

/// Passes over one more line of a refused command.
void Discard(Continuation& pending, Tokenizer tokenizer) {
  pending = {};
  if (tokenizer.End() == Ending::kComplete) return;
  tokenizer.SkipLine();
  pending.refused = std::move(tokenizer);
}

/// Whether the first "=" of the words is the last character of its word.
bool EqualsSignEndsWord(const Words& words) {
  const std::string& word = words[words[0].find('=') != std::string::npos ? 0 : 1];
  return word.find('=') == word.size() - 1;
}

}  // namespace

/// Gives the lines that a handler runs a continuation that ends with the handler.
class Interpreter::HandlerScope {
 public:
  explicit HandlerScope(Continuation*& current)
      : current_(current), outer_(std::exchange(current, &own_)) {}
  ~HandlerScope() { current_ = outer_; }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  Continuation own_;
  Continuation*& current_;
  Continuation* outer_;
};

void Interpreter::Execute(std::string_view line, Continuation& pending, size_t max_line) {
  const std::string command = variables_.Expand(pending.text + std::string(line));
  Tokenizer tokenizer = pending.refused.value_or(Tokenizer());
  tokenizer.Feed(command);

  if (pending.refused) return Discard(pending, std::move(tokenizer));
  if (line.size() > max_line || command.size() > kMaxCommandLength) {
    const size_t limit = line.size() > max_line ? max_line : kMaxCommandLength;
    output_.Printf("Command too long (max %d characters)\n", static_cast<int>(limit));
    return Discard(pending, std::move(tokenizer));
  }

  switch (tokenizer.End()) {
    case Ending::kOpenQuote:
      pending.text += line;
      if (!command.ends_with('\n')) pending.text += '\n';
      break;
    case Ending::kBackslash:
      pending.text += line;
      if (pending.text.ends_with('\\')) pending.text.pop_back();
      break;
    case Ending::kComplete:
      if (const ParsedLine parsed = tokenizer.TakeWords(); !parsed.words.empty()) {
        pending = {};
        Dispatch(parsed);
      }
      break;
  }
}

void Interpreter::Explain(const Words& words) { ShowHelp(commands_.Find(words), words); }

void Interpreter::Dispatch(const ParsedLine& line) {
  const Words& words = line.words;
  if (words.size() > kMaxCommandWords) {
    output_.Printf("Too many words (max %zu)\n", kMaxCommandWords);
    return;
  }
  variables_.SetValue(Variables::kResult, "");

  const auto before_question = std::span(words).first(line.question_mark.value_or(words.size()));
  const CConsoleRoot::Match match = commands_.Find(before_question);
  if (match.words_used == line.question_mark || !match.candidates.empty()) {
    return ShowHelp(match, before_question);
  }
  if (match.AtRoot()) {
    if (!Assign(words)) ShowHelp(match, words);
    return;
  }

  // This copy keeps the command alive, whatever its handler does to the tree.
  const std::shared_ptr<const Registration> command = match.node->Record();
  if (!command) {
    output_.Print("Invalid Argument(s)\n\n");
  } else if (!command->handler) {
    ShowSyntax(output_, *match.node);
  } else {
    CallProc(*command, Words(words.begin() + match.words_used, words.end()));
  }
}

void Interpreter::CallProc(const Registration& command, const Words& arguments) {
  const auto report = [&](const char* reason) {
    KWLog(KW_LOG_WARNING, "Console command \"%s\" failed: %s", command.command.c_str(), reason);
    output_.Printf("Command failed: %s\n", reason);
  };
  const HandlerScope scope(callers_pending_);
  // Outlasts the handlers below, because an exception's code may lie in the module's library.
  const ActiveModule running(command.module);
  try {
    if (!command.handler(arguments)) ShowSyntax(output_, command);
  } catch (const std::exception& exception) {
    report(exception.what());
  } catch (...) {
    report("unknown exception");
  }
}

bool Interpreter::Assign(const Words& words) {
  const bool assignment =
      words[0].find('=') != std::string::npos || (words.size() > 1 && words[1].starts_with('='));
  if (!assignment) return false;

  const std::string text = JoinWords(words);
  const size_t equals = text.find('=');
  std::string_view name = std::string_view(text).substr(0, equals);
  std::string_view value = std::string_view(text).substr(equals + 1);
  if (name.ends_with(' ')) name.remove_suffix(1);
  if (!value.empty() && EqualsSignEndsWord(words)) value.remove_prefix(1);
  variables_.SetValue(name, value);
  return true;
}

void Interpreter::ShowHelp(const CConsoleRoot::Match& match, CConsoleNode::Path words) {
  if (!match.candidates.empty()) {
    ShowAmbiguity(output_, words[match.words_used], match.candidates);
  } else if (words.empty()) {
    ShowContext(output_, commands_, kCoreContext);
  } else if (match.AtRoot()) {
    output_.Print("Unknown command - type ? for help\n\n");
  } else if (match.words_used < words.size() && !match.node->Record()) {
    output_.Print("Invalid Argument(s)\n\n");
  } else {
    ShowSyntax(output_, *match.node);
  }
}

}  // namespace velmora
