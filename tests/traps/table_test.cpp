/*
 * Checks the trap table through its C++ interface: how targets are filed under tags, which rows
 * are refused, how destinations get their index and what becomes of a target whose parameter row
 * goes away. The fixture boots an agent before each test, and Target and Destination build the two
 * kinds of row. Offer hands a row to the table and settles its ownership, and Names runs a query
 * and turns the rows into strings that a test can compare in order.
 */
#include <memory>
#include <vector>

#include <velmora/notify.h>
#include <velmora/traps.h>

#include "tests/traps/fixture.h"

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;

class TrapTable : public Notifications {
 protected:
  TrapTable() { Boot(); }

  static ITrapTable& Table() { return *KWSnmpGetTrapTable(); }

  static std::unique_ptr<TrapTarget> Target(const char* name, const char* params,
                                            std::vector<std::string> tags) {
    auto row = std::make_unique<TrapTarget>(name);
    row->paramsName = params;
    row->tags = std::move(tags);
    return row;
  }

  static std::unique_ptr<TrapTarget> Destination(uint32_t index, const char* community) {
    auto row = std::make_unique<TrapTarget>(index);
    row->address = vok::IPADDRLOOPBACK;
    row->port = FreshPort();
    row->community = community;
    return row;
  }

  /// Frees the row exactly when it is refused, so the sanitizer checks who owns it.
  static bool Offer(std::unique_ptr<TrapTarget> row,
                    bool (ITrapTable::*add)(TrapTarget*) = &ITrapTable::Add) {
    // Released before the call, because on success the table owns the row and a unique_ptr that
    // still held it would free it a second time.
    TrapTarget* offered = row.release();
    if ((Table().*add)(offered)) return true;
    row.reset(offered);
    return false;
  }

  // Takes a pointer to one of the query methods and the keys it wants before its output list. The
  // lock is held until the names have been copied, since the list holds bare pointers to rows of
  // the table.
  template <typename Selection, typename... Key>
  static std::vector<std::string> Names(Selection select, Key... key) {
    const TrapTableLock lock(Table());
    TrapTargetList rows;
    const bool any = (Table().*select)(key..., rows);
    EXPECT_EQ(any, !rows.empty());
    std::vector<std::string> names;
    // A Target row shows up by its name and a Destination row by its community, as the other field
    // is empty in each.
    for (const TrapTarget* row : rows) names.push_back(row->name + row->community);
    return names;
  }
};

TEST_F(TrapTable, FilesATargetUnderEachTag) {
  ASSERT_TRUE(Offer(Target("both", "v2", {"mgr", "ops", "mgr.FAILOVER.1"})));
  ASSERT_TRUE(Offer(Target("another", "v2", {"ops"})));
  ASSERT_TRUE(Offer(Target("backup", "v2", {"ops.FAILOVER.1"})));
  ASSERT_TRUE(Offer(Destination(1, "private")));

  EXPECT_THAT(Names(&ITrapTable::GetTargets, "ops"), ElementsAre("both", "another"));
  // "both" comes twice, once for "mgr" and once for "ops". FAILOVER tags do not count here, so its
  // third tag adds nothing and "backup" is absent.
  EXPECT_THAT(Names(&ITrapTable::GetAllTargets), ElementsAre("both", "both", "another", "private"));
  EXPECT_THAT(Names(&ITrapTable::AllTargets), ElementsAre("both", "another", "backup", "private"));
  EXPECT_THAT(Names(&ITrapTable::GetRmonTargets, "private"), ElementsAre("private"));
  EXPECT_THAT(Names(&ITrapTable::GetRmonTargets, "Private"), ElementsAre());

  // The name passed in belongs to the very row that is erased, so the erasure must not need it
  // after the row has gone.
  EXPECT_TRUE(Table().EraseTarget(Table().Find("both")->name));
  EXPECT_FALSE(Table().EraseTarget("both"));
  EXPECT_THAT(Names(&ITrapTable::AllTargets), ElementsAre("another", "backup", "private"));
}

TEST_F(TrapTable, RefusesIncompleteAndRepeatedRows) {
  ASSERT_TRUE(Offer(Target("taken", "v2", {"a"})));
  ASSERT_TRUE(Offer(Destination(1, "first")));

  EXPECT_FALSE(Offer(Target("taken", "v2", {"b"})));
  EXPECT_FALSE(Offer(Target("no params", "", {"a"})));
  EXPECT_FALSE(Offer(Target("no tags", "v2", {})));
  EXPECT_FALSE(Offer(Destination(1, "second")));
  // This row lives on the stack, so a refused row must stay with the caller: a table that kept or
  // freed it would corrupt memory.
  TrapParams repeated("v2");
  EXPECT_FALSE(Table().Add(&repeated));
  EXPECT_THAT(Names(&ITrapTable::AllTargets), ElementsAre("taken", "first"));
}

TEST_F(TrapTable, InsertsADestinationOnceUnderTheLowestFreeIndex) {
  for (const uint32_t index : {1, 2, 4}) ASSERT_TRUE(Offer(Destination(index, "old")));
  // Copied rather than built anew for each insertion, because Destination picks a fresh port every
  // time and the second row would then be no duplicate.
  const TrapTarget row = *Destination(9, "new");

  EXPECT_TRUE(Offer(std::make_unique<TrapTarget>(row), &ITrapTable::InsertRmonTarget));
  // Indexes 1, 2 and 4 are taken, so the row lands at 3 and its own index 9 is ignored. The next
  // one that differs, if only in its version, lands at 5.
  EXPECT_EQ(Table().Find(3)->community, "new");
  EXPECT_FALSE(Offer(std::make_unique<TrapTarget>(row), &ITrapTable::InsertRmonTarget));

  auto other_version = std::make_unique<TrapTarget>(row);
  other_version->version = snmp::Version::kV2c;
  EXPECT_TRUE(Offer(std::move(other_version), &ITrapTable::InsertRmonTarget));
  EXPECT_EQ(Table().Find(5)->version, snmp::Version::kV2c);
}

TEST_F(TrapTable, NoRowKeepsAParameterRowThatHasGone) {
  Configure("trapdest addtarget t 127.0.0.1 late udp tag\n");
  const TrapTarget* row = Table().Find("t");
  EXPECT_THAT(Names(&ITrapTable::GetTargets, "tag"), ElementsAre());
  EXPECT_EQ(Logged("Target t specifies a param index of late, but this row does not exist"), 1);

  for (const bool flush : {false, true}) {
    Configure("trapdest addparam late 2 2c secret noAuthNoPriv\n");
    ASSERT_THAT(Names(&ITrapTable::GetTargets, "tag"), ElementsAre("t"));
    // The copy shares the parameter row, which therefore outlives its removal from the table,
    // while the row in the table must let go of it.
    const TrapTarget copy = *row;
    // The row is read again after the flush, so it must not be among those that a flush discards.
    const_cast<TrapTarget*>(row)->dynamic = false;

    Agent::Run(flush ? "trapdest flush" : "trapdest removeparam late");
    EXPECT_EQ(row->params, nullptr);
    EXPECT_EQ(copy.params->securityName, "secret");
  }
  Table().EraseTarget("t");
}

TEST_F(TrapTable, ANotifyEntryReplacesItsNamesake) {
  const TrapTableLock lock(Table());
  INotifyTable& table = *KWGetNotifyTable();
  for (const char* tag : {"old", "new"}) {
    // Unlike a target with a taken name, a second entry "n" is accepted, and the table takes
    // ownership of both.
    EXPECT_TRUE(
        table.Add("n", std::make_unique<NotifyData>("n", tag, NotifyData::kTrap).release()));
  }
  EXPECT_EQ(table.Find("n")->tag, "new");
}

}  // namespace
}  // namespace velmora::testing
