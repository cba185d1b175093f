#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::client {

/// Asks on the terminal, without echo, after a line that says why when `why` is not empty. Nothing
/// when there is no terminal or no answer.
std::optional<std::string> PromptForPassword(std::string_view why = {});

}  // namespace velmora::client
