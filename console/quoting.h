// Writing values into scripts so that the console reads them back as one word, byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

/// The value in double quotes, escaped.
std::string QuoteWord(std::string_view value);

/// The value as it is when that reads back, and otherwise QuoteWord.
std::string QuoteWordIfNeeded(std::string_view value);

}  // namespace velmora
