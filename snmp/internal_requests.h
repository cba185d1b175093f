#pragma once

#include "snmp/processors/factory.h"
#include "snmp/processors/mux.h"

namespace velmora {

/// Runs the requests of modules and console commands through the same processors as a manager's.
/// Needs the MIB lock, and lets no exception through.
class CSnmpConsole : private CSnmpMux {
 public:
  explicit CSnmpConsole(const CSnmpSinkFactory& factory);

  /// A read that ends in an exception gives noSuchInstance, or for GetNextVar endOfMibView.
  void GetVar(KW_VARBIND_T& vb);
  void GetNextVar(KW_VARBIND_T& vb);
  /// A Set that ends in an exception gives genErr.
  snmp::ErrorStatus SetVar(KW_VARBIND_T& vb);

 private:
  void Read(KW_VARBIND_T& vb, snmp::PduType type, int type_on_failure);
};

}  // namespace velmora
