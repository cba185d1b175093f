#include "netif/directory/leaf_file.h"

#include <algorithm>
#include <vector>

#include <velmora/log.h>

#include "foundation/argv.h"
#include "foundation/objid.h"
#include "netif/directory/entry.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

/// Argv knows no escapes, so what it cannot read gives way to something close.
std::string AsWord(std::string name, size_t room) {
  name.resize(std::min(name.size(), room - 2));
  std::replace(name.begin(), name.end(), '\n', ' ');
  if (!name.empty() && !name.starts_with('"') && !Argv::ContainsWhiteSpace(name.c_str())) {
    return name;
  }
  std::replace(name.begin(), name.end(), '"', '\'');
  return '"' + name + '"';
}

}  // namespace

void ParseLeafLines(std::string_view text, const LeafAdder& add) {
  for (const std::string& line : kwrt::ParseTokens(text, '\n')) {
    Argv words;
    words.Read(line.c_str());
    CObjid index;
    if (words.argc < 2 || !index.Set(words.argv[0]) || add(Arcs(index), words.argv[1])) continue;
    char printed[Argv::kBufferSize + 3 * Argv::kMaxWords];
    words.Sprint(printed);
    KWLog(KW_LOG_WARNING, "Failed to add protocol %s", printed);
  }
}

std::string FormatLeafLine(const PDIR_ENTRY_T& leaf) {
  const kwrt::Bytes octets = ProtocolIndex(leaf).Octets();
  const std::string start = ToText(std::vector<unsigned>(octets.begin(), octets.end())) + ' ';
  return start + AsWord(leaf.shortName, Argv::kBufferSize - 1 - start.size()) + '\n';
}

}  // namespace velmora
