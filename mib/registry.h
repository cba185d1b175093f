#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <velmora/mib.h>
#include <velmora/snmp/protocol.h>

#include "console/command_table.h"
#include "mib/location.h"
#include "mib/mib_module.h"
#include "mib/object_map.h"

namespace velmora {

/// Takes the place of whatever a get or get-next callback threw, an snmp::Exception excepted.
struct CallbackFailure {};

/// The objects that modules have registered in one boot cycle, and the way from a request to their
/// callbacks. Every operation but Locate needs the MIB lock.
class CMib {
 public:
  CMib();
  ~CMib();
  CMib(const CMib&) = delete;
  CMib& operator=(const CMib&) = delete;

  /// Registers every row or none, on behalf of the active module. Returns the MIB module's id, or
  /// 0.
  int RegisterModule(const char* prefix, std::span<const SMibVarReg> table, std::string_view name);
  /// False for an unknown id, and for the template's.
  bool DeregisterModule(int id);
  /// Removes every MIB module that the library registered.
  void DeregisterModulesOf(const CSubAgent& owner);
  const SMibVarReg* GetReg(const KW_OBJID_T& name);

  /// Gives the community its access in the named module, or in "all", wherever it has less. True
  /// when that changed anything.
  bool AddInferiorCommunity(const CCommunityString& community, std::string_view module_name);
  /// The `community` lines that go before the modules load, and those that go after.
  void SaveDefaultConfig(FILE* script) const;
  void SaveConfig(FILE* script) const;

  /// Each leaves a value or an exception value in `vb`, unless it returns false: the module that
  /// was reached does not hold the request's community or, where none was reached, no module does.
  /// GetNextVar also replaces the name, by a greater one, unless the value is endOfMibView.
  [[nodiscard]] bool GetVar(KW_VARBIND_T& vb, KW_QUERY_CONTEXT_T& context);
  [[nodiscard]] bool GetNextVar(KW_VARBIND_T& vb, KW_QUERY_CONTEXT_T& context);

  /// Keeps the records that FindVar hands out readable, whatever callbacks do meanwhile.
  [[nodiscard]] ObjectMap::Hold HoldObjects() { return ObjectMap::Hold(objects_); }
  /// The object that answers requests for `name`, or null.
  const CMibVar* FindVar(const KW_OBJID_T& name);
  /// What the object's module grants the request; KW_MIBACCESS_INVALID refuses it.
  static int GrantedAccess(const CMibVar& object, const KW_QUERY_CONTEXT_T& context);
  /// Whether some module, the template included, holds the request's community. One that none
  /// holds is not told what the MIB lacks either (RFC 3584, 5.2.1).
  bool KnowsCommunity(const KW_QUERY_CONTEXT_T& context) const;
  /// Runs the pass of a Set that the context names, on an object that is held. It is genErr when
  /// the object is no longer registered, and when the callback throws anything but snmp::Exception.
  snmp::ErrorStatus SetVar(KW_VARBIND_T& vb, const CMibVar& object, KW_QUERY_CONTEXT_T& context);

  /// Describes the callback that is running, or writes "idle" and returns false. Safe on any
  /// thread.
  bool Locate(char* buffer, int size) const;

 private:
  enum class Read { kGet, kGetNext };
  enum class Answer { kValue, kNone, kRefused };

  bool InsertVar(const char* prefix, const SMibVarReg& row, CMibModule& module);
  Answer GetInstance(KW_VARBIND_T& vb, KW_QUERY_CONTEXT_T& context, const CMibVar& object,
                     Read read);
  template <typename Callback>
  void Call(const char* operation, KW_VARBIND_T& vb, KW_QUERY_CONTEXT_T& context,
            const CMibVar& object, Callback callback);
  std::string LoggedLocation() const;

  CMibModuleList modules_;
  CMibModule& template_;
  ObjectMap objects_;
  Location location_;
  const bool log_callbacks_;
  /// Storage for GetNextVar's copy of the request. It is taken while in use, since callbacks nest.
  std::vector<unsigned> spare_arcs_;
  CommandTable commands_;
};

/// The registry of this boot cycle, or null. Guarded by the MIB lock.
extern CMib* mib;

}  // namespace velmora
