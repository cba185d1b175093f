/*
 * Keeps directory users under rising handles, so map order is order of arrival.
 */
#include "netif/directory/users.h"

#include "netif/directory/callback.h"

namespace velmora {

int CPDirUsers::AddUser(PDIR_USER_CALLBACK_T callback, void* context) {
  users_[next_handle_] = {callback, context, OwnerOf(callback)};
  return next_handle_++;
}

void CPDirUsers::RemoveUsersOf(const CSubAgent* module) {
  std::erase_if(users_, [module](const auto& user) { return user.second.owner == module; });
}

void CPDirUsers::OnChange(PDIR_USER_CHANGE_T change, PDIR_ENTRY_T* entry) {
  const int first_newcomer = next_handle_;
  for (auto next = users_.begin(); next != users_.end() && next->first < first_newcomer;) {
    // The callback may remove any user, so the entry is copied and the search resumes by handle.
    // Users added meanwhile wait for the next change.
    const auto [handle, user] = *next;
    CallBack(user.owner, user.callback, change, entry, user.context);
    next = users_.upper_bound(handle);
  }
}

}  // namespace velmora
