// A module that unloads itself from inside its callbacks, and leaves its MIB module registered.
// Under .1.3.6.1.4.1.48213.99.6:
//
//   .1.0  unloads when it is read, and answers with octets that lie in the library
//   .2.0  unloads in the phase of a Set that it is being set to
//   .3.0  unloads when it is read, and throws an object of a class of the library

#include <iterator>

#include <velmora/mib.h>
#include <velmora/module.h>

namespace {

struct Farewell {
  virtual ~Farewell() = default;
};

int self;

int Get(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context, const SMibVarReg* reg) {
  if (reg->set) return 1;
  KWSubAgentUnload(self, 0);
  if (context->object.ids[context->object.len - 1] == 3) throw Farewell();
  static unsigned char text[] = "goodbye";
  vb->value.value.string = {text, sizeof text - 1, 0};
  return 1;
}

int GetNext(KW_VARBIND_T* /*vb*/, KW_QUERY_CONTEXT_T* /*context*/) {
  KWSubAgentUnload(self, 0);
  return 0;
}

void Set(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context, int* /*status*/,
         const SMibVarReg* /*reg*/) {
  if (context->operation == vb->value.value.integer) KWSubAgentUnload(self, 0);
}

const SMibVarReg kObjects[] = {
    {"1", KW_ASN_OCTETSTRING, KW_MIBACCESS_RONLY, 0, 0, 0, 0, Get, GetNext},
    {"2", KW_ASN_INTEGER, KW_MIBACCESS_RWRITE, 0, 0, 0, 0, Get, GetNext, Set},
    {"3", KW_ASN_OCTETSTRING, KW_MIBACCESS_RONLY, 0, 0, 0, 0, Get, GetNext},
};

}  // namespace

KW_SUBAGENTINFO_T* KWSubAgentInfo() {
  static KW_SUBAGENTINFO_T info = {"Unloads itself", "Velmora tests", "1", "today"};
  return &info;
}

int KWSubAgentInit(int id) {
  self = id;
  return KWMibModuleRegister(".1.3.6.1.4.1.48213.99.6", kObjects, std::size(kObjects), nullptr,
                             "leaving", nullptr);
}

void KWSubAgentClose() {}
