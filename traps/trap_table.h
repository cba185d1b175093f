#pragma once

#include <map>
#include <memory>
#include <string>

#include <velmora/traps.h>

#include "platform/runtime/sync.h"

namespace velmora {

/// The trap table of one boot cycle. It must outlive the router.
class CTrapTable final : public ITrapTable {
 public:
  void Lock() override { mutex_.lock(); }
  void Unlock() override { mutex_.unlock(); }

  bool Add(TrapTarget* row) override;
  bool Add(TrapParams* row) override;
  bool InsertRmonTarget(TrapTarget* row) override;

  bool GetTargets(const std::string& tag, TrapTargetList& list) override;
  bool GetRmonTargets(const std::string& community, TrapTargetList& list) override;
  bool GetAllTargets(TrapTargetList& list) override;
  bool AllTargets(TrapTargetList& list) const override;
  bool AllParams(TrapParamsList& list) const override;

  bool EraseTarget(const std::string& name) override;
  bool EraseParam(const std::string& name) override;
  const TrapTarget* Find(const std::string& name) const override;
  const TrapParams* FindParam(const std::string& name) const override;
  void Flush() override;
  const TrapTarget* Find(uint32_t index) const override;
  bool Erase(uint32_t index) override;

 private:
  using Rows = std::multimap<std::string, std::unique_ptr<TrapTarget>>;

  void GetParam(TrapTarget& row, TrapTargetList& list);
  Rows::const_iterator FindDestination(uint32_t index) const;
  /// The removals that must leave nothing behind: a TCP connection, a pointer to the row.
  template <typename Predicate>
  bool EraseTargetsIf(Predicate doomed);
  template <typename Predicate>
  bool EraseParamsIf(Predicate doomed);

  mutable vok::Mutex mutex_;
  Rows targets_;       // By tag: a target has a copy under each of its tags.
  Rows destinations_;  // By community.
  std::map<std::string, std::unique_ptr<TrapParams>> params_;
};

/// The lowest index, counting from 1, that no destination has. Needs the table's lock.
uint32_t LowestFreeIndex(const ITrapTable& table);

}  // namespace velmora
