/*
 * Passes requests from the receiving threads to the one that serves them. Push estimates the
 * memory of a message, drops the oldest entries until it fits and wakes a waiter, and Pop blocks
 * until there is a request or the queue is closed. Under mutex_, bytes_ is the sum of the
 * estimates of the queued requests.
 */
#include "snmp/request_queue.h"

#include <utility>

namespace velmora {
namespace {

size_t Footprint(const snmp::VarBindList& list) {
  // Capacity and not size, since reserved elements take memory too.
  size_t bytes = list.capacity() * sizeof(snmp::VarBind);
  for (const snmp::VarBind& vb : list) {
    bytes += vb.name.Arcs().size_bytes() + vb.value.Oid().Arcs().size_bytes() +
             vb.value.Octets().Length();
  }
  return bytes;
}

/// About the memory that a message takes, which can be many times its size on the wire.
size_t Footprint(const snmp::Message& message) {
  return sizeof message + message.Community().size() + message.V3().contextName.size() +
         message.V3().contextEngineId.size() + Footprint(message.VarBinds()) +
         Footprint(message.RequestVarBinds());
}

}  // namespace

void RequestQueue::Push(snmp::Dispatcher& dispatcher, snmp::MessagePtr message) {
  const size_t bytes = Footprint(*message);
  {
    const std::lock_guard lock(mutex_);
    // The test for empty lets a message larger than kMaxBytes in, alone, after all others have
    // gone.
    while (!requests_.empty() && (requests_.size() == kMaxRequests || bytes_ + bytes > kMaxBytes)) {
      TakeOldest();
    }
    requests_.push_back({&dispatcher, std::move(message), bytes});
    bytes_ += bytes;
  }
  changed_.notify_one();
}

std::optional<RequestQueue::Request> RequestQueue::Pop() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return closed_ || !requests_.empty(); });
  if (closed_) return std::nullopt;
  return TakeOldest();
}

void RequestQueue::Close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

// The caller must hold mutex_ and have made sure that the queue is not empty.
RequestQueue::Request RequestQueue::TakeOldest() {
  Request oldest = std::move(requests_.front());
  requests_.pop_front();
  bytes_ -= oldest.bytes;
  oldest.more_follow = !requests_.empty();
  return oldest;
}

}  // namespace velmora
