/*
 * Turns the agent's SNMP events into text and sends each text to the trace file or to the console.
 * SetLog chooses between them, and OpenFile runs the first time that the file is wanted. The
 * callbacks format a message and hand it to Print, which looks at the flag for each text. A thread
 * that sees the flag set must find a writer, so the writer is in place before the flag is.
 */
#include "snmp/tracer.h"

#include <utility>

#include <velmora/log.h>
#include <velmora/master_agent.h>

#include "console/console.h"
#include "foundation/ini_file.h"
#include "foundation/log_path.h"
#include "platform/runtime/text.h"
#include "snmp/trace_text.h"

namespace velmora {
namespace {

constexpr char DEF_TRACE_FILE[] = "trace.log";

}  // namespace

// Turning the file off keeps the writer, so turning it on again goes on with the file already
// open.
void CSnmpTracer::SetLog(bool to_file) { to_file_ = to_file && (writer_ || OpenFile()); }

bool CSnmpTracer::OpenFile() {
  const std::string path(
      kwrt::RemoveQuotes(master->GetIniFile().ValueOr("TraceLogFile", LogPath(DEF_TRACE_FILE))));
  KWLog(KW_LOG_INFO, "Trace file is %s", path.c_str());

  // The writer becomes a member only once its file is open. After a failure `writer_` is still
  // null, and the next SetLog(true) tries again.
  auto writer = std::make_unique<LanyxState>();
  LanyxInit(*writer);
  LanyxSetDefaultPrefix(*writer, "");
  if (LanyxAddTarget(*writer, kLanyxFile, path) < 0) {
    const std::string complaint = kwrt::Format(
        "Could not open file %s for logging. Trace will appear in console only", path.c_str());
    console_.Print(complaint, true);
    KWLog(KW_LOG_WARNING, "%s", complaint.c_str());
    return false;
  }
  writer_ = std::move(writer);
  return true;
}

void CSnmpTracer::OnReceive(const snmp::Message& message) {
  const vok::IpEndpoint& from = message.Source();
  Print(kwrt::Format("\nReceived SNMP message from %s:%u\n", from.address.ToChar().c_str(),
                     from.port));
}

void CSnmpTracer::OnDecode(const snmp::Message& message) {
  Print(PrintPDU(message, console_.Verbose()));
}

void CSnmpTracer::OnSend(const snmp::Message& message) {
  const vok::IpEndpoint& to = message.Destination();
  Print(kwrt::Format("\nSending SNMP message to %s:%u\n", to.address.ToChar().c_str(), to.port) +
        PrintPDU(message, console_.Verbose()));
}

void CSnmpTracer::OnExcept(const snmp::Message&, const snmp::Exception& exception) {
  if (!console_.Verbose()) return;
  const char* text = exception.what();
  Print(*text ? kwrt::Format("SNMP Exception %d (%s)\n", exception.Code(), text)
              : kwrt::Format("SNMP Exception %d\n", exception.Code()));
}

// A message goes out in one piece, so that the lines of two threads do not mix.
void CSnmpTracer::Print(const std::string& text) {
  if (to_file_) {
    LanyxWritez(*writer_, kLanyxInformation, text);
  } else {
    console_.Print(text);
  }
}

}  // namespace velmora
