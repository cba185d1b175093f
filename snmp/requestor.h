#pragma once

#include "platform/runtime/sync.h"
#include "platform/snmp/dispatcher.h"
#include "snmp/processors/mux.h"
#include "snmp/request_queue.h"

namespace velmora {

/// Takes requests off the dispatcher's hands and answers them one after the other, on a thread of
/// its own. So receiving never waits for the MIB lock, and no callback runs on a dispatcher.
class AgentRequestor final : public snmp::RequestHandler, private vok::Task {
 public:
  explicit AgentRequestor(CSnmpMux& mux) : mux_(mux) {}
  ~AgentRequestor() { Stop(); }

  void AddRequest(snmp::Dispatcher& dispatcher, snmp::MessagePtr request) override;

  /// False when the system has no thread to give.
  bool StartThread() { return thread_.Start(); }
  /// Waits for the request in progress, which needs the MIB lock. The rest stay unanswered.
  void Stop();

  /// Processes one request and posts its response, on the calling thread.
  void Serve(snmp::Dispatcher& dispatcher, snmp::MessagePtr request, bool more_follow = false);

 private:
  void Start() override;
  bool Process(snmp::Message& request);

  CSnmpMux& mux_;
  RequestQueue queue_;
  vok::Thread thread_{*this};
};

}  // namespace velmora
