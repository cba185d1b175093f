#pragma once

#include <optional>
#include <string>

namespace velmora::client {

/// Asks on the terminal, without echo. Nothing when there is no terminal or no answer.
std::optional<std::string> PromptForPassword();

}  // namespace velmora::client
