// Shows the agent's SNMP traffic to the operator.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/lanyx/lanyx.h"
#include "platform/snmp/watch.h"

namespace velmora {

class CConsole;

/// A watch that describes every message, on the console or in the trace file. The console's verbose
/// flag adds variable bindings and exceptions. The watch operations run on any thread and never
/// take the MIB lock.
class CSnmpTracer : public snmp::Watch {
 public:
  explicit CSnmpTracer(CConsole& console) : console_(console) {}

  /// Chooses the trace file or the console. The file is opened on first use and then stays open;
  /// while it cannot be, the trace stays on the console. Needs the MIB lock.
  void SetLog(bool to_file);
  bool ToFile() const { return to_file_; }

  void OnReceive(const snmp::Message& message) override;
  void OnDecode(const snmp::Message& message) override;
  void OnSend(const snmp::Message& message) override;
  void OnExcept(const snmp::Message& message, const snmp::Exception& exception) override;

 private:
  bool OpenFile();
  void Print(const std::string& text);

  CConsole& console_;
  // Set before `to_file_` first becomes true, and not changed afterwards.
  std::unique_ptr<LanyxState> writer_;
  std::atomic<bool> to_file_ = false;
};

}  // namespace velmora
