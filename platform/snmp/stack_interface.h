#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include <velmora/address.h>
#include <velmora/snmp/exception.h>
#include <velmora/snmp/message.h>

#include "platform/snmp/watch.h"

namespace snmp {

/// Admits the senders that equal `address` in the bits of `mask`; with a mask that is not valid,
/// `address` alone.
struct Filter {
  vok::IpAddr address;
  vok::IpAddr mask{0xFFFFFFFF};

  bool operator==(const Filter&) const = default;
};

/// What all dispatchers share. Any thread may use it.
class StackInterface {
 public:
  static StackInterface& Instance();

  /// The watch stays its owner's, who deregisters it before it goes.
  void RegisterWatch(Watch& watch) { watches_.Add(watch); }
  /// Returns when no thread is in the watch any more. One that is not registered is ignored.
  void DeregisterWatch(Watch& watch) { watches_.Remove(watch); }
  Watches& GetWatches() { return watches_; }

  /// Counts a refused message in SnmpStats and tells the watches, on the calling thread. This is
  /// also how a request handler reports a bad community, before it swaps the addresses.
  void ReportException(const Message& message, const Exception& exception);
  /// The same for a message that leaves, for transports other than the dispatcher.
  void ReportSend(const Message& message);

  /// The hosts that may talk to the agent's port; while there is none, all may.
  void AddHost(const Filter& filter);
  /// Removes one filter that equals `filter`.
  void RemoveHost(const Filter& filter);
  void RemoveAllHosts();
  bool Admits(vok::IpAddr sender) const;

 private:
  Watches watches_;
  mutable std::mutex hosts_mutex_;
  std::vector<Filter> hosts_;
  std::atomic<bool> filtering_ = false;
};

}  // namespace snmp
