#pragma once

#include <velmora/snmp/varbind.h>
#include <velmora/values.h>

namespace velmora {

/// What is sent for an OBJECT IDENTIFIER value that has no arcs.
inline constexpr char NULLOID[] = ".0.0";

/// Converts a varbind between the stack's form and the modules'.
class Translator {
 public:
  /// `to` must hold nothing: it is initialised again. The caller frees it with KWVarBindFree.
  static void TranslateVarBind(KW_VARBIND_T& to, const snmp::VarBind& from);
  static void TranslateVarBind(snmp::VarBind& to, const KW_VARBIND_T& from);
};

}  // namespace velmora
