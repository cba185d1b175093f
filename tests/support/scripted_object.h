#pragma once

#include <functional>
#include <string>

#include <velmora/master_agent.h>
#include <velmora/mib.h>

namespace velmora::testing {

/// A MIB module of one object, whose callbacks a test writes. As it stands it is a writable INTEGER
/// scalar with the value 1 that accepts every Set. Change it before Register, or under MibLock.
class ScriptedObject : public SMibVarReg {
 public:
  using Read = std::function<int(KW_VARBIND_T&, KW_QUERY_CONTEXT_T&)>;

  explicit ScriptedObject(std::string identifier)
      : SMibVarReg{nullptr, KW_ASN_INTEGER, KW_MIBACCESS_RWRITE, 0, 0, 0, 0, Get, GetNext, Set},
        identifier_(std::move(identifier)) {
    oid = identifier_.c_str();
  }
  ~ScriptedObject() { Deregister(); }
  ScriptedObject(const ScriptedObject&) = delete;

  int Register(const char* name = "scripted") {
    const MibLock lock;
    return id_ = KWMibModuleRegister(nullptr, this, 1, nullptr, name, nullptr);
  }
  void Deregister() const {
    KWMibLock();
    KWMibModuleDeregister(id_);
    KWMibUnlock();
  }

  Read on_get = [](KW_VARBIND_T& vb, KW_QUERY_CONTEXT_T& context) {
    vb.value.value.integer = 1;
    return vb.oid.len == context.object.len + 1 && vb.oid.ids[context.object.len] == 0;
  };
  Read on_get_next = [this](KW_VARBIND_T& vb, KW_QUERY_CONTEXT_T& context) {
    if (!context.getNext && vb.oid.len > context.object.len) return 0;
    KWObjidSetStr(&vb.oid, (identifier_ + ".0").c_str());
    return on_get(vb, context);
  };
  /// Returns the error status.
  Read on_set = [](KW_VARBIND_T&, KW_QUERY_CONTEXT_T&) { return 0; };

 private:
  static const ScriptedObject& Of(const KW_QUERY_CONTEXT_T* context) {
    return *static_cast<const ScriptedObject*>(context->reg);
  }
  static int Get(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context, const SMibVarReg*) {
    return Of(context).on_get(*vb, *context);
  }
  static int GetNext(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context) {
    return Of(context).on_get_next(*vb, *context);
  }
  static void Set(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context, int* status, const SMibVarReg*) {
    *status = Of(context).on_set(*vb, *context);
  }

  std::string identifier_;
  int id_ = 0;
};

}  // namespace velmora::testing
