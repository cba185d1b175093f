#include "console/words.h"

namespace velmora {

std::string JoinWords(std::span<const std::string> words) {
  std::string line;
  for (const std::string& word : words) {
    if (&word != words.data()) line += ' ';
    line += word;
  }
  return line;
}

}  // namespace velmora
