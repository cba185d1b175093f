#include "console/help.h"

namespace velmora {
namespace {

constexpr size_t kDescriptionWidth = 45;
constexpr size_t kSyntaxWidth = 60;
constexpr size_t kPropertyWidth = 70;
constexpr size_t kPropertyRestWidth = 40;

/// Where the first line of `text` ends; npos when all of it is one line.
size_t FindCut(std::string_view text, size_t width) {
  constexpr std::string_view kDelimiters = " \r\n\t";
  if (const size_t line_feed = text.find('\n'); line_feed <= width) return line_feed;
  if (text.size() <= width) return std::string_view::npos;
  const size_t within = text.find_last_of(kDelimiters, width);
  return within != std::string_view::npos ? within : text.find_first_of(kDelimiters, width);
}

void ShowSummary(ConsoleOutput& output, const CConsoleNode& node) {
  if (!node.Record()) return;
  const std::string description = node.Record()->description.value_or("no description");
  const char* name = node.Word().c_str();
  for (const std::string& line :
       SplitIntoLines(description, kDescriptionWidth, kDescriptionWidth)) {
    output.Printf("\t%-25s%s\n", name, line.c_str());
    name = "";
  }
}

void ShowProperties(ConsoleOutput& output, const std::vector<std::string>& properties) {
  if (properties.empty()) return;
  output.Print("\n\tPossible properties:\n\n");
  for (const std::string& property : properties) {
    const auto lines = SplitIntoLines(property, kPropertyWidth, kPropertyRestWidth);
    output.Printf("\t%s\n", lines.front().c_str());
    for (size_t i = 1; i < lines.size(); ++i) output.Printf("\t%-29s%s\n", "", lines[i].c_str());
  }
}

void ShowSyntaxText(ConsoleOutput& output, const std::string& syntax) {
  const auto lines = SplitIntoLines(syntax, kSyntaxWidth, kSyntaxWidth);
  output.Print("\n");
  output.Printf("\tSyntax: %s\n", lines.front().c_str());
  for (size_t i = 1; i < lines.size(); ++i) output.Printf("\t        %s\n", lines[i].c_str());
}

}  // namespace

std::vector<std::string> SplitIntoLines(std::string_view text, size_t first_width,
                                        size_t next_width) {
  std::vector<std::string> lines;
  for (size_t width = first_width;; width = next_width) {
    const size_t cut = FindCut(text, width);
    lines.emplace_back(text.substr(0, cut));
    if (cut == std::string_view::npos) return lines;
    text.remove_prefix(cut + 1);
  }
}

void ShowContext(ConsoleOutput& output, const CConsoleRoot& commands, const std::string& context) {
  output.Printf("%s commands:\n\n", context.c_str());
  for (const auto& [word, child] : commands.Top().GetChildren()) {
    if (child->Record() && child->Record()->context == context) ShowSummary(output, *child);
  }
  output.Print("\nOther contexts:");
  size_t left = commands.HelpContexts().size();
  for (const std::string& name : commands.HelpContexts()) {
    output.Printf(" %s", name.c_str());
    output.Print(--left > 0 ? "," : ".");
  }
  output.Print("\nType \"help <context>\" to view help on other contexts.\n\n");
}

void ShowCategories(ConsoleOutput& output, const CConsoleRoot& commands) {
  output.Print("Help categories:");
  bool first = true;
  for (const std::string& name : commands.HelpContexts()) {
    output.Printf(first ? " %s" : ", %s", name.c_str());
    first = false;
  }
  output.Print("\n");
}

void ShowSyntax(ConsoleOutput& output, const CConsoleNode& node) {
  if (node.Record() && node.Record()->handler) {
    ShowSyntax(output, *node.Record());
    return;
  }
  output.Printf("%s sub-commands:\n\n", node.Word().c_str());
  for (const auto& [word, child] : node.GetChildren()) ShowSummary(output, *child);
}

void ShowSyntax(ConsoleOutput& output, const Registration& command) {
  if (command.syntax) {
    ShowSyntaxText(output, *command.syntax);
    ShowProperties(output, command.properties);
  } else {
    output.Printf("\n\tSyntax: %s\n", command.command.c_str());
  }
  if (command.module != nullptr) {
    output.Printf("\n\t[Subagent: %s]\n", command.module_path.c_str());
  } else {
    output.Print("\n\t[Master agent]\n");
  }
}

void ShowAmbiguity(ConsoleOutput& output, const std::string& typed,
                   const std::vector<const CConsoleNode*>& candidates) {
  output.Printf("\n'%s' ambiguous: ", typed.c_str());
  for (const CConsoleNode* candidate : candidates) {
    output.Printf(candidate != candidates.back() ? "%s, " : "%s\n", candidate->Word().c_str());
  }
}

}  // namespace velmora
