#pragma once

#include <string>
#include <string_view>

namespace velmora {

/// Where a log file goes: into "../log" under the root directory, unless `name` is absolute.
std::string LogPath(std::string_view name);

}  // namespace velmora
