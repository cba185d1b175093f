#pragma once

#include <velmora/snmp/varbind.h>
#include <velmora/values.h>

namespace velmora {

/// What is sent for an OBJECT IDENTIFIER value that has no arcs.
inline constexpr char NULLOID[] = ".0.0";

/// Converts a varbind between the stack's form and the modules'.
class Translator {
 public:
  /// Both replace what `to` holds, and reuse its storage where they can. This `to` must have been
  /// initialised, and is the caller's to free.
  static void TranslateVarBind(KW_VARBIND_T& to, const snmp::VarBind& from);
  static void TranslateVarBind(snmp::VarBind& to, const KW_VARBIND_T& from);
};

}  // namespace velmora
