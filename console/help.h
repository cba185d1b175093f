// The help texts and their layout.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/command_tree.h"
#include "console/output.h"

namespace velmora {

/// The context that a bare "?" lists.
inline constexpr char kCoreContext[] = "core";

/// Breaks at white space and at every line feed. A word longer than the width stays whole.
std::vector<std::string> SplitIntoLines(std::string_view text, size_t first_width,
                                        size_t next_width);

/// The top-level commands of a help context.
void ShowContext(ConsoleOutput& output, const CConsoleRoot& commands, const std::string& context);
void ShowCategories(ConsoleOutput& output, const CConsoleRoot& commands);

/// A command's syntax, or a group's sub-commands.
void ShowSyntax(ConsoleOutput& output, const CConsoleNode& node);
void ShowSyntax(ConsoleOutput& output, const Registration& command);

void ShowAmbiguity(ConsoleOutput& output, const std::string& typed,
                   const std::vector<const CConsoleNode*>& candidates);

}  // namespace velmora
