#include "traps/trap_listing.h"

#include "console/command_table.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

using Lines = std::vector<std::string>;

std::string AddressColumn(const TrapTarget& row) {
  return kwrt::Format("%s:%d", row.address.ToChar().c_str(), static_cast<int>(row.port));
}

std::string TagsColumn(const TrapTarget& row) {
  constexpr size_t kWidth = 17;
  const std::string tags = JoinWords(row.tags);
  return tags.size() <= kWidth ? tags : tags.substr(0, kWidth - 2) + "..";
}

void ListDestinations(const TrapTargetList& rows, Lines& lines) {
  lines.emplace_back("\n                                TrapDestinations\n\n");
  lines.emplace_back("      INDEX         ADDRESS:PORT         COMMUNITY           OWNER\n");
  lines.emplace_back("      -----         ------------         ---------           -----\n");
  for (const TrapTarget* row : rows) {
    if (row->index == 0) continue;
    lines.push_back(kwrt::Format(" %10d %20s %17s %15s\n", static_cast<int>(row->index),
                                 AddressColumn(*row).c_str(), row->community.c_str(),
                                 row->owner.c_str()));
  }
}

void ListTargets(const TrapTargetList& rows, Lines& lines) {
  lines.emplace_back("\n                                TrapTargets\n\n");
  lines.emplace_back("       NAME         ADDRESS:PORT              TAGS           PARAM\n");
  lines.emplace_back("       ----         ------------              ----           -----\n");
  for (const TrapTarget* row : rows) {
    if (row->index != 0) continue;
    lines.push_back(kwrt::Format(" %10s %20s %17s %15s\n", row->name.c_str(),
                                 AddressColumn(*row).c_str(), TagsColumn(*row).c_str(),
                                 row->paramsName.c_str()));
  }
}

void ListParams(const ITrapTable& table, Lines& lines) {
  TrapParamsList rows;
  if (!table.AllParams(rows)) return;
  lines.emplace_back("\n                                TrapParams\n\n");
  lines.emplace_back("       NAME   VERSION   SECMODEL           SECNAME        SECLEVEL\n");
  lines.emplace_back("       ----   -------   --------           -------        --------\n");
  for (const TrapParams* row : rows) {
    lines.push_back(kwrt::Format(
        " %10s %9i %10s %17s %15s\n", row->name.c_str(), row->mpModel == snmp::Version::kV3 ? 3 : 2,
        snmp::TranslateSecModel(row->securityModel), row->securityName.c_str(),
        snmp::TranslateSecLevel(row->securityLevel)));
  }
}

void ListNotifyEntries(const INotifyTable& table, Lines& lines) {
  lines.emplace_back("\n                                NotifyTable\n\n");
  lines.emplace_back("          NAME               TAG                TYPE\n");
  lines.emplace_back("          ----               ---                ----\n");
  NotifyDataList entries;
  table.AllNotifyEntries(entries);
  for (const NotifyData* entry : entries) {
    lines.push_back(kwrt::Format(" %13s %17s %19s\n", entry->name.c_str(), entry->tag.c_str(),
                                 entry->type == NotifyData::kInform ? "inform" : "trap"));
  }
}

}  // namespace

Lines ListTrapTables(const ITrapTable& table, const INotifyTable& notify_table) {
  TrapTargetList rows;
  table.AllTargets(rows);
  rows.sort([](const TrapTarget* a, const TrapTarget* b) { return *a < *b; });

  Lines lines;
  ListDestinations(rows, lines);
  ListTargets(rows, lines);
  ListParams(table, lines);
  ListNotifyEntries(notify_table, lines);
  lines.emplace_back("\n\n");
  return lines;
}

}  // namespace velmora
