#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <velmora/traps.h>

#include "platform/runtime/file.h"
#include "platform/runtime/job.h"
#include "platform/runtime/sync.h"
#include "traps/tcp_trap.h"

namespace velmora {

/// Delivers traps over TCP: one at a time and in order for each endpoint, and for every endpoint
/// on a thread of its own, so that no receiver waits for another.
class TCPTrapManager final : private dorv::Job {
 public:
  TCPTrapManager(uint32_t queue_limit, ITrapRouter& router)
      : queue_limit_(queue_limit), router_(router) {}
  ~TCPTrapManager() override { Stop(); }

  /// False when the system has no thread to give.
  bool Start();
  /// Gives the outstanding traps a moment, then drops them. None is failed over.
  void Stop();

  /// Drops the trap when it does not encode, or when there is no room for it.
  void Submit(snmp::MessagePtr message, const TrapTarget& target, const std::string& tag);
  /// Closes the endpoint's connection once it is idle, unless a new trap comes first.
  void Remove(const vok::IpEndpoint& endpoint);

  // For the jobs.
  void SetFinished(TCPTrap& trap);
  const vok::PollEvent& StopEvent() const { return stop_event_; }

 private:
  enum class State { kStopped, kRunning, kDraining };

  /// An endpoint that has traps, or an open connection.
  struct SockContext {
    kwrt::UniqueFd socket;
    std::deque<std::unique_ptr<TCPTrap>> traps;  ///< The first is active, and the others wait.
    bool remove_requested = false;
  };

  /// The manager thread.
  void Run() override;

  // These need `mutex_`.
  bool MakeRoomFor(const vok::IpEndpoint& endpoint);
  void Activate(TCPTrap& trap);
  /// Takes a finished trap from its endpoint, which goes on to the next.
  std::unique_ptr<TCPTrap> Reap(TCPTrap& finished);

  const uint32_t queue_limit_;
  ITrapRouter& router_;
  vok::PollEvent stop_event_;

  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::kStopped;
  std::map<vok::IpEndpoint, SockContext> contexts_;  // The owner of every trap.
  std::deque<TCPTrap*> finished_;
  size_t outstanding_ = 0;

  dorv::ThreadPool pool_;
  dorv::Thread thread_;
};

}  // namespace velmora
