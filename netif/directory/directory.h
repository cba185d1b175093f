// The protocol directory: its order, its local indexes and its network-layer groups.
#pragma once

#include <map>
#include <vector>

#include <velmora/protocol_dir.h>

#include "netif/directory/cycle_instance.h"

namespace velmora {

/// Owns none of its entries.
class ProtocolDirectory final : public CProtocolDir, public CycleInstance<ProtocolDirectory> {
 public:
  using CycleInstance::GetInstance;

  /// Numbers the entries in their order and forms the groups. Later entries are numbered as they
  /// come, and no number is given twice.
  void Init();

  PDIR_ENTRY_T* First() override;
  PDIR_ENTRY_T* Find(const COctetString& key) override;
  PDIR_ENTRY_T* LowerBound(const COctetString& key) override;
  PDIR_ENTRY_T* UpperBound(const COctetString& key) override;
  bool ShowEncaps(bool show) override;
  bool Register(PDIR_ENTRY_T& entry) override;
  bool Deregister(PDIR_ENTRY_T& entry) override;
  void PrintPDirList(const char* path) override;

  /// Deregister without a word to the users.
  bool Drop(PDIR_ENTRY_T& entry);
  bool Holds(const COctetString& key) const { return all_.contains(key); }
  bool ShowsEncaps() const { return show_encaps_; }

  int ProtoCount() const { return static_cast<int>(all_.size()); }
  int NlCount() const { return static_cast<int>(groups_.size()); }
  int HighestIndex() const { return static_cast<int>(by_index_.size()); }

  PDIR_ENTRY_T* FindProto(int local_index) const;
  PDIR_ENTRY_T* FindNetProto(unsigned nl_index) const;
  PDIR_ENTRY_T* FindFirstNetProto(int local_index) const;
  PDIR_ENTRY_T* FindAppProto(unsigned nl_index, int al_index) const;
  PDIR_ENTRY_T* FindNextAppProto(unsigned nl_index, int local_index) const;

 private:
  using Table = std::map<COctetString, PDIR_ENTRY_T*>;

  // Here and in `by_index_` a dropped entry leaves a null, so that the others keep their numbers.
  struct Group {
    PDIR_ENTRY_T* network;
    std::vector<PDIR_ENTRY_T*> applications;
  };

  const Table& Shown() const { return show_encaps_ ? all_ : view_; }
  PDIR_ENTRY_T* At(Table::const_iterator row) const;
  PDIR_ENTRY_T* IfShown(PDIR_ENTRY_T* entry) const;
  void Number(PDIR_ENTRY_T& entry);
  void Join(PDIR_ENTRY_T& entry, unsigned nl_index);

  Table all_;
  Table view_;  // Without the encapsulations above the base layer.
  std::vector<PDIR_ENTRY_T*> by_index_;
  std::vector<Group> groups_;
  bool show_encaps_ = false;
  bool initialised_ = false;
};

}  // namespace velmora
