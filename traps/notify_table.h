#pragma once

#include <map>
#include <memory>
#include <string>

#include <velmora/traps.h>

namespace velmora {

/// Guarded by the trap table's lock, which its callers hold.
class NotifyTable final : public INotifyTable {
 public:
  bool AllNotifyEntries(NotifyDataList& list) const override;
  bool Add(const std::string& name, NotifyData* entry) override;
  bool Erase(const std::string& name) override;
  const NotifyData* Find(const std::string& name) const override;
  void Flush() override;

 private:
  std::map<std::string, std::unique_ptr<NotifyData>> entries_;
};

}  // namespace velmora
