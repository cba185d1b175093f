// The lines of pdir.cfg: a leaf's index in dotted form, and its short name.
//
//   .16.1.0.0.1.0.0.8.0.0.0.0.6.0.0.0.23.4.0.0.0.0 telnet
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <velmora/protocol_dir.h>

namespace velmora {

using LeafAdder = std::function<bool(std::span<const unsigned> arcs, const char* name)>;

/// Logs the lines that `add` refuses, and passes over those that name no leaf.
void ParseLeafLines(std::string_view text, const LeafAdder& add);

/// Always one line that reads back, whatever a manager has made of the name.
std::string FormatLeafLine(const PDIR_ENTRY_T& leaf);

}  // namespace velmora
