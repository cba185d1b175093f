#include "netif/client_list.h"

#include <algorithm>

#include "netif/classify/protocols.h"
#include "netif/directory/callback.h"
#include "netif/directory/entry.h"

namespace velmora {
namespace {

bool Passes(const KW_PACKET_T& packet, const KW_NETIF_FILTER_T& filter) {
  if (filter.count > static_cast<int>(packet.layers)) return false;
  for (int layer = 0; layer < filter.count; ++layer) {
    if (packet.protocols[layer] != filter.protocols[layer]) return false;
  }
  return true;
}

/// What the innermost protocol's parameter for the IP layer says (RFC 2895, 3.2.6).
bool CountsFragments(const KW_PACKET_T& packet) {
  for (unsigned layer = 0; layer < packet.layers; ++layer) {
    if (packet.protocols[layer] != ETHER_IP) continue;
    const kwrt::ByteReader parameters(
        ProtocolIndex(*packet.entries[packet.layers - 1]).Parameters());
    return (parameters.U8(layer) & PDIR_PARAM_COUNTS_FRAGMENTS) != 0;
  }
  return false;
}

bool Wants(const NETIF_CLIENT_T& client, const KW_PACKET_T& packet) {
  return client.active && Passes(packet, client.filter) &&
         (packet.fragment == 0 || (client.fragments && CountsFragments(packet)));
}

// By position, since a callback may make the list grow. Whoever joins waits for the next frame.
void Deliver(KW_PACKET_T& packet, const std::vector<NETIF_CLIENT_T>& clients, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const NETIF_CLIENT_T& client = clients[i];
    if (Wants(client, packet)) CallBack(client.owner, client.callback, &packet, client.arg);
  }
}

/// The counterpart of an entry has as many layers, each the parent of the next.
void SwitchToWildcardPath(KW_PACKET_T& packet) {
  if (packet.layers == 0) return;
  PDIR_ENTRY_T* entry = packet.entries[packet.layers - 1]->wildcard;
  for (unsigned layer = packet.layers; layer-- > 0; entry = entry->parent) {
    packet.entries[layer] = entry;
    packet.protocols[layer] = entry->protocol;
  }
}

}  // namespace

ClientList::Clients* ClientList::ListOf(int mode) {
  if (mode == NETIF_PATH_VIEW) return &view_;
  if (mode == NETIF_PATH_WILDCARD) return &wildcard_;
  return mode == NETIF_PATH_ENCAPS ? &encapsulation_ : nullptr;
}

void ClientList::Add(const NETIF_CLIENT_T& client) {
  all_.push_back(client);
  Clients* const list = ListOf(client.filter.mode);
  if (list == nullptr) return;
  // So that a module which keeps replacing its clients does not slow every frame down.
  if (dispatches_ == 0) std::erase_if(*list, [](const auto& other) { return !other.active; });
  list->push_back(client);
}

template <typename Predicate>
void ClientList::Deactivate(Predicate matches) {
  for (Clients* const list : {&all_, &pending_, &view_, &wildcard_, &encapsulation_}) {
    for (NETIF_CLIENT_T& client : *list) {
      if (!matches(client)) continue;
      client.active = false;
      dirty_ = true;
    }
  }
}

bool ClientList::Remove(unsigned id) {
  const auto has_id = [id](const NETIF_CLIENT_T& client) { return client.id == id; };
  Deactivate(has_id);
  return std::any_of(all_.begin(), all_.end(), has_id);
}

void ClientList::RemoveOwnedBy(const CSubAgent* module) {
  Deactivate([module](const NETIF_CLIENT_T& client) { return client.owner == module; });
}

bool ClientList::Deserted() const {
  return dirty_ && std::none_of(all_.begin(), all_.end(),
                                [](const NETIF_CLIENT_T& client) { return client.active; });
}

void ClientList::Dispatch(KW_PACKET_T& packet, bool view_sees_encaps) {
  const size_t viewers = view_.size();
  const size_t specifics = encapsulation_.size();
  const size_t wildcards = wildcard_.size();
  ++dispatches_;
  if (view_sees_encaps) Deliver(packet, view_, viewers);
  Deliver(packet, encapsulation_, specifics);
  if (viewers + wildcards > 0) SwitchToWildcardPath(packet);
  Deliver(packet, view_, viewers);
  Deliver(packet, wildcard_, wildcards);
  --dispatches_;
}

}  // namespace velmora
