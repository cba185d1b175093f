/// Registering MIB objects, and reading and writing them from inside the agent.
#pragma once

#include <velmora/export.h>
#include <velmora/values.h>

#ifdef __cplusplus
namespace velmora {
struct SMibVarReg;
}
using velmora::SMibVarReg;
#else
typedef struct SMibVarReg SMibVarReg;
#endif

KW_BEGIN_C

/// What a callback is called for. A Set reads every instance, then runs its three phases, each
/// over all varbinds; a refusal in any of them is followed by the undo.
enum {
  KW_OPERATION_CHECK = 0,
  KW_OPERATION_PHASE1 = 1,
  KW_OPERATION_PHASE2 = 2,
  KW_OPERATION_PHASE3 = 3,
  KW_OPERATION_UNDO = 4,
  KW_OPERATION_READ = 5
};

/// The request behind a callback. Nothing in it may be changed, or kept beyond the call.
typedef struct KW_QUERY_CONTEXT_T {
  int requestId;
  unsigned timestamp;           ///< sysUpTime when the request was taken up.
  char* community;              ///< Null when the request has none.
  int access;                   ///< The KW_MIBACCESS_ value granted for this object.
  KW_OCTETSTRING_T sourceAddr;  ///< Empty or 0.0.0.0 for an internal request.
  KW_OBJID_T object;            ///< The registered object, without instance arcs.
  int getNext;  ///< 1 when the request lies before the object, which then owes its first instance.
  const SMibVarReg* reg;
  int operation;       ///< A KW_OPERATION_ value.
  char* securityName;  ///< SNMPv3 only, like the three fields below.
  char* contextName;
  int securityModel;
  int securityLevel;
} KW_QUERY_CONTEXT_T;

/// Stores the value of the instance that `vb` names, or returns 0 when there is no such instance.
typedef int (*KW_MIB_GET_T)(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context, const SMibVarReg* reg);
/// Replaces `vb` by the object's next instance, or returns 0 when it has no further one.
typedef int (*KW_MIB_GETNEXT_T)(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context);
/// Runs one phase of a Set, and refuses it by storing an error status of RFC 3416 in `*status`.
/// In the undo `vb` holds the old value.
typedef void (*KW_MIB_SET_T)(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context, int* status,
                             const SMibVarReg* reg);

/// As the `min` of an OCTET STRING row: network managers read asterisks in place of the value.
#define KW_MIB_SECRET (-1234)

KW_END_C

#ifdef __cplusplus
namespace velmora {
#endif

/// One object of a module's table. Its callbacks run with the MIB lock held.
struct SMibVarReg {
  const char* oid;  ///< Appended to the table's prefix; may be null.
  int type;         ///< A KW_ASN_ value.
  int access;       ///< A KW_MIBACCESS_ value.
  int min;          ///< The range of a number that may be set; both 0 for any.
  int max;
  unsigned minLength;  ///< The lengths of a string that may be set; both 0 for any.
  unsigned maxLength;
  KW_MIB_GET_T get;
  KW_MIB_GETNEXT_T getNext;
  KW_MIB_SET_T set;
  unsigned reserved;  ///< The module's own.
};

#ifdef __cplusplus
}  // namespace velmora
#endif

KW_BEGIN_C

/// Registers `count` objects under `prefix` as the MIB module `name`, all of them or none. The
/// table must stay valid and unchanged while it is registered; the agent reads neither
/// `description` nor `version`. Call with the MIB lock held. Returns the MIB module's id, or 0.
KW_API int KWMibModuleRegister(const char* prefix, const SMibVarReg* table, int count,
                               const char* description, const char* name, const char* version);
KW_API int KWMibModuleDeregister(int id);
/// The row of the object that covers `oid`, or null. Call with the MIB lock held.
KW_API const SMibVarReg* KWMibGetReg(const KW_OBJID_T* oid);

/// Internal requests need no community and see index objects and secrets. They return 0 only for a
/// null argument or between boot cycles: the outcome is the value's type, or `*status`.
KW_API int KWMibGet(KW_VARBIND_T* vb);
KW_API int KWMibGetNext(KW_VARBIND_T* vb);
KW_API int KWMibMultiGet(KW_VARBINDLIST_T* list);
KW_API int KWMibMultiGetNext(KW_VARBINDLIST_T* list);
KW_API int KWMibSet(KW_VARBIND_T* vb, int* status);

/// The recursive lock under which every callback of every module runs.
KW_API void KWMibLock(void);
KW_API void KWMibUnlock(void);

KW_END_C
