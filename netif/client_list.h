// The packet clients of one interface.
#pragma once

#include <vector>

#include <velmora/netif.h>

namespace velmora {

class CSubAgent;

struct NETIF_CLIENT_T {
  unsigned id;
  KW_NETIF_FILTER_T filter;
  KW_NETIF_CALLBACK_T callback;
  void* arg;
  CSubAgent* owner;
  bool fragments;
  bool active = true;
};

/// A client that leaves is only marked inactive, so clients may come and go during a dispatch.
class ClientList {
 public:
  /// A pending client receives nothing.
  void AddPending(const NETIF_CLIENT_T& client) { pending_.push_back(client); }
  void Add(const NETIF_CLIENT_T& client);

  /// True when the client is, or was, one that receives frames.
  bool Remove(unsigned id);
  void RemoveOwnedBy(const CSubAgent* module);

  /// How many have been added in this cycle, those that left included.
  size_t Count() const { return all_.size(); }
  /// True when clients have left and none remains.
  bool Deserted() const;

  /// Hands the packet to the clients that want it: with its specific path, which `view_sees_encaps`
  /// shows to the view clients too, and then with the wildcard path.
  void Dispatch(KW_PACKET_T& packet, bool view_sees_encaps);

 private:
  using Clients = std::vector<NETIF_CLIENT_T>;

  template <typename Predicate>
  void Deactivate(Predicate matches);
  Clients* ListOf(int mode);

  Clients all_;
  Clients pending_;
  Clients view_;
  Clients wildcard_;
  Clients encapsulation_;
  bool dirty_ = false;
  int dispatches_ = 0;
};

}  // namespace velmora
