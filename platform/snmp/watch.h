#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <velmora/snmp/exception.h>
#include <velmora/snmp/message.h>

namespace snmp {

/// An observer of every dispatcher's messages.
///
/// It is called on the thread that handles the message, on several at once, and with no lock of
/// the stack held. It may send notifications. It must not wait for a lock under which it is
/// deregistered, keep a reference to the message, or deregister itself. What it throws is dropped.
class Watch {
 public:
  /// Messages cost nothing extra while every watch is of the second kind.
  enum class Scope { kEverything, kExceptionsOnly };

  explicit Watch(Scope scope = Scope::kEverything) : scope_(scope) {}
  virtual ~Watch() = default;

  bool SeesTraffic() const { return scope_ == Scope::kEverything; }

  /// A datagram has arrived: the message has its addresses and its bytes, and nothing else yet.
  virtual void OnReceive(const Message& /*message*/) {}
  /// Its PDU has been read. It may still be refused.
  virtual void OnDecode(const Message& /*message*/) {}
  /// The message is leaving, as shown.
  virtual void OnSend(const Message& /*message*/) {}
  /// The message, which is filled in as far as it was read, was refused or could not be sent.
  virtual void OnExcept(const Message& /*message*/, const Exception& /*exception*/) {}

 private:
  Scope scope_;
};

/// The registered watches. Any thread may use the list, also from within a watch.
class Watches {
 public:
  /// Adding a watch twice changes nothing.
  void Add(Watch& watch);
  /// Returns when no thread is in the watch any more.
  void Remove(Watch& watch);

  void OnReceive(const Message& message) { Tell(&Watch::OnReceive, message); }
  void OnDecode(const Message& message) { Tell(&Watch::OnDecode, message); }
  void OnSend(const Message& message) { Tell(&Watch::OnSend, message); }
  void OnExcept(const Message& message, const Exception& exception);

 private:
  struct Entry {
    Watch* watch;
    int calls = 0;
    bool removed = false;
  };

  void Tell(void (Watch::*event)(const Message&), const Message& message);
  template <typename Call>
  void ForEach(Call call);

  std::mutex mutex_;
  std::condition_variable call_ended_;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::atomic<int> traffic_watches_ = 0;
};

}  // namespace snmp
