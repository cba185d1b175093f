#include "console/console_watch.h"

#include <velmora/snmp/exception.h>
#include <velmora/snmp/message.h>

#include "console/console.h"
#include "console/session/protocol.h"

namespace velmora {

void CConsoleWatch::OnExcept(const snmp::Message& message, const snmp::Exception& exception) {
  if (exception.Code() != snmp::Exception::kInvalidFormat) return;
  const std::optional<uint16_t> port = ParseConsoleRequest(message.Datagram());
  if (CConsole* console = CConsole::Instance(); console != nullptr && port) {
    console->Spawn({{message.Source().address, *port}, message.Destination().address});
  }
}

}  // namespace velmora
