/*
 * Keeps a queue of traps for each endpoint and has only the first of each queue running on the
 * pool. A job that ends calls SetFinished, which wakes the manager thread to reap the trap, start
 * the next one and hand an unsent trap with a tag to the router. The mutex guards the state, the
 * queues and the finished list.
 */
#include "traps/tcp_trap_manager.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <velmora/log.h>

#include "platform/snmp/stack_interface.h"

namespace velmora {
namespace {

/// Enough for the terminate notification to reach a receiver that is up.
constexpr std::chrono::milliseconds kDrainTime{250};

}  // namespace

bool TCPTrapManager::Start() {
  // Set before the thread exists, or Run could find kStopped and return at once.
  state_ = State::kRunning;
  return thread_.Assign(this);
}

void TCPTrapManager::Stop() {
  {
    std::unique_lock lock(mutex_);
    // Draining turns new traps away while the manager thread goes on starting those already
    // queued.
    state_ = State::kDraining;
    changed_.wait_for(lock, kDrainTime, [this] { return outstanding_ == 0; });
    state_ = State::kStopped;
  }
  changed_.notify_all();
  thread_.Join();

  // Nothing starts a job any more. Those that run still need the mutex to finish.
  stop_event_.Set();
  for (const auto& [endpoint, context] : contexts_) {
    if (context.traps.empty()) continue;
    KWLog(KW_LOG_DEBUG, "[TRAP][TCP] Removing active trap");
    // Only the first trap can be running, and it uses the socket inside the context, so it must
    // end before the contexts are cleared.
    context.traps.front()->Wait();
  }
  finished_.clear();
  contexts_.clear();
  outstanding_ = 0;
}

void TCPTrapManager::Submit(snmp::MessagePtr message, const TrapTarget& target,
                            const std::string& tag) {
  std::string bytes;
  try {
    bytes = message->Encode();
  } catch (const snmp::Exception& exception) {
    snmp::StackInterface::Instance().ReportException(*message, exception);
    return;
  }

  const std::lock_guard lock(mutex_);
  // Checked before the lookup below, which would create a context for a trap that is then refused.
  if (state_ != State::kRunning || !MakeRoomFor(message->Destination())) return;
  SockContext& context = contexts_[message->Destination()];
  context.remove_requested = false;
  context.traps.push_back(std::make_unique<TCPTrap>(std::move(bytes), std::move(message), target,
                                                    tag, context.socket, *this));
  ++outstanding_;
  // A length of one means nothing was running here; otherwise Reap starts this trap in its turn.
  if (context.traps.size() == 1) Activate(*context.traps.front());
}

// All endpoints share the limit. At the limit the longest queue gives up its newest trap, or the
// backlog of a dead receiver would shut out the live ones.
bool TCPTrapManager::MakeRoomFor(const vok::IpEndpoint& endpoint) {
  if (outstanding_ <= queue_limit_) return true;
  const auto own = contexts_.find(endpoint);
  const size_t own_length = own == contexts_.end() ? 0 : own->second.traps.size();
  const auto length = [](const auto& entry) { return entry.second.traps.size(); };
  auto& longest =
      std::max_element(contexts_.begin(), contexts_.end(), [&](const auto& a, const auto& b) {
        return length(a) < length(b);
      })->second.traps;
  // The longest queue must lead by at least two. With 3 traps here and 4 there the new one is
  // refused; with 5 there, both end at 4. It also means that the trap removed is never the first,
  // which may be running.
  if (longest.size() <= own_length + 1) return false;
  longest.pop_back();
  --outstanding_;
  return true;
}

void TCPTrapManager::Activate(TCPTrap& trap) {
  if (pool_.Submit(&trap)) return;
  // When the pool refuses the trap, it counts as finished and unsent, so it can still fail over.
  // SetFinished would lock the mutex that the caller already holds.
  finished_.push_back(&trap);
  changed_.notify_all();
}

void TCPTrapManager::SetFinished(TCPTrap& trap) {
  const std::lock_guard lock(mutex_);
  finished_.push_back(&trap);
  changed_.notify_all();
}

void TCPTrapManager::Remove(const vok::IpEndpoint& endpoint) {
  const std::lock_guard lock(mutex_);
  if (state_ != State::kRunning) return;
  const auto found = contexts_.find(endpoint);
  if (found == contexts_.end()) return;
  if (found->second.traps.empty()) {
    contexts_.erase(found);
  } else {
    found->second.remove_requested = true;
  }
}

std::unique_ptr<TCPTrap> TCPTrapManager::Reap(TCPTrap& finished) {
  // The job may still be returning from Run. It is past its use of the mutex, so waiting with the
  // lock held cannot deadlock.
  finished.Wait();
  const auto entry = contexts_.find(finished.Endpoint());
  SockContext& context = entry->second;
  std::unique_ptr<TCPTrap> trap = std::move(context.traps.front());
  context.traps.pop_front();
  if (--outstanding_ == 0) changed_.notify_all();

  if (!context.traps.empty()) {
    Activate(*context.traps.front());
  } else if (context.remove_requested || !context.socket) {
    contexts_.erase(entry);
  }
  return trap;
}

void TCPTrapManager::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return state_ == State::kStopped || !finished_.empty(); });
    if (state_ == State::kStopped) return;
    const std::unique_ptr<TCPTrap> trap = Reap(*finished_.front());
    // Reap may append to the list but leaves its front alone, so this removes the trap just
    // reaped.
    finished_.pop_front();
    if (trap->Sent() || trap->Tag().empty() || state_ != State::kRunning) continue;

    // A router that submits the trap to another endpoint needs the mutex. The local pointer keeps
    // the trap alive meanwhile.
    lock.unlock();
    router_.Failover(trap->Message(), trap->Tag());
    lock.lock();
  }
}

}  // namespace velmora
