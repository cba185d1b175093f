/*
 * Serves queued SNMP requests one by one on a thread of its own. AddRequest fills the queue, and
 * Start takes from it and hands each request to Serve, which checks the version, has the
 * multiplexer process the message and posts that same message back as the response.
 */
#include "snmp/requestor.h"

#include <exception>
#include <utility>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "platform/snmp/stack_interface.h"

namespace velmora {
namespace {

/// As people count the versions, which is not how the wire does.
int VersionNumber(snmp::Version version) {
  if (version == snmp::Version::kV1) return 1;
  return version == snmp::Version::kV2c ? 2 : 3;
}

}  // namespace

void AgentRequestor::AddRequest(snmp::Dispatcher& dispatcher, snmp::MessagePtr request) {
  queue_.Push(dispatcher, std::move(request));
}

void AgentRequestor::Stop() {
  // Must come first: it wakes a thread that waits in Pop and ends its loop, without which there
  // would be nothing to stop waiting for.
  queue_.Close();
  thread_.Stop();
}

void AgentRequestor::Start() {
  while (auto request = queue_.Pop()) {
    try {
      Serve(*request->dispatcher, std::move(request->message), request->more_follow);
    } catch (const std::exception& exception) {
      // Caught inside the loop, so that one failing request does not end the service for the rest.
      KWLog(KW_LOG_WARNING, "[SNMP] Request not processed: %s", exception.what());
    }
  }
}

void AgentRequestor::Serve(snmp::Dispatcher& dispatcher, snmp::MessagePtr request,
                           bool more_follow) {
  if (!master->AllowVersion(static_cast<unsigned>(request->GetVersion()))) {
    KWLog(KW_LOG_DEBUG, "Ignoring incoming request because SNMPv%d is disabled.",
          VersionNumber(request->GetVersion()));
    return;
  }
  if (!Process(*request)) return;

  request->SetType(snmp::PduType::kResponse);
  request->SwapAddrs();
  if (!dispatcher.PostReply(std::move(request), more_follow)) {
    KWLog(KW_LOG_DEBUG, "Error posting reply to dispatcher");
  }
}

/// False when the request gets no response.
bool AgentRequestor::Process(snmp::Message& request) {
  request.SetError(snmp::ErrorStatus::kNoError, 0);
  try {
    // Unwinding releases the lock before the handler below runs, so this lock is not held while
    // the exception is reported.
    const MibLock lock;
    return mux_.ProcessPdu(request);
  } catch (const snmp::Exception& exception) {
    KWLog(KW_LOG_DEBUG, "Caught SNMP Exception %i (%s). Message not processed", exception.Code(),
          exception.what());
    snmp::StackInterface::Instance().ReportException(request, exception);
    return false;
  }
}

}  // namespace velmora
