// Any number of scalars that cost next to nothing, so that what is measured is the agent.

#include <string>
#include <vector>

#include <velmora/master.h>
#include <velmora/mib.h>
#include <velmora/module.h>

#include "scalars.h"

namespace {

std::vector<std::string> names;
std::vector<SMibVarReg> table;

int Get(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context, const SMibVarReg*) {
  vb->value.value.number = context->object.ids[context->object.len - 1];
  return vb->oid.len == context->object.len + 1 && vb->oid.ids[context->object.len] == 0;
}

int GetNext(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context) {
  if (!context->getNext && vb->oid.len > context->object.len) return 0;
  KWObjidCopy(&vb->oid, &context->object);
  KWObjidRealloc(&vb->oid, vb->oid.len + 1);
  return Get(vb, context, context->reg);
}

}  // namespace

KW_SUBAGENTINFO_T* KWSubAgentInfo() { return nullptr; }

int KWSubAgentInit(int) {
  int count = 0;
  KWGetIniInteger(velmora::bench::kScalarsKey, &count);
  names.resize(count);
  table.assign(count, {nullptr, KW_ASN_COUNTER32, KW_MIBACCESS_RONLY, 0, 0, 0, 0, Get, GetNext});
  for (int i = 0; i < count; ++i) table[i].oid = (names[i] = std::to_string(i + 1)).c_str();
  return KWMibModuleRegister(velmora::bench::kScalarsPrefix, table.data(), count, nullptr,
                             "scalars", nullptr);
}

void KWSubAgentClose() {}
