#pragma once

#include <string>
#include <vector>

#include <velmora/traps.h>

namespace velmora {

/// What `trapdest list` prints, line by line. Needs the table's lock.
std::vector<std::string> ListTrapTables(const ITrapTable& table, const INotifyTable& notify_table);

}  // namespace velmora
