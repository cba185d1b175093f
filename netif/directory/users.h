// Who is told when the protocol directory changes.
#pragma once

#include <map>

#include <velmora/protocol_dir.h>

#include "netif/directory/cycle_instance.h"

namespace velmora {

class CSubAgent;

class CPDirUsers : public CycleInstance<CPDirUsers> {
 public:
  int AddUser(PDIR_USER_CALLBACK_T callback, void* context);
  bool RemoveUser(int handle) { return users_.erase(handle) != 0; }
  void RemoveUsersOf(const CSubAgent* module);

  /// Tells the users in the order in which they came. They may come and go meanwhile.
  void OnChange(PDIR_USER_CHANGE_T change, PDIR_ENTRY_T* entry);

 private:
  struct PDIR_USER_ENT_T {
    PDIR_USER_CALLBACK_T callback;
    void* context;
    CSubAgent* owner;
  };

  std::map<int, PDIR_USER_ENT_T> users_;
  int next_handle_ = 1;
};

}  // namespace velmora
