#pragma once

#include <span>
#include <string>
#include <vector>

namespace velmora {

/// The words after a command's own, exactly as the console split them.
using Words = std::vector<std::string>;

/// The words joined by single blanks.
std::string JoinWords(std::span<const std::string> words);

}  // namespace velmora
