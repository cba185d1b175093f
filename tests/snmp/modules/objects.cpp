// The MIB module "objects", under .1.3.6.1.4.1.48213.99.5:
//
//   .1.N.0      a scalar of every type: see kObjects, and Fill for the values they start with
//   .2.1.C.ROW  a table with the rows 1 to 3: index, name, number, and a RowStatus that takes
//               createAndGo and destroy
//   .3.1.0      refuses a Set with inconsistentValue in the phase that it is being set to
//
// A value is stored in the first phase already, so a refused Set shows whether the undo works.

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include <velmora/mib.h>
#include <velmora/module.h>

namespace {

using Arcs = std::vector<unsigned>;

const Arcs kRoot = {1, 3, 6, 1, 4, 1, 48213, 99, 5};
enum Column : unsigned { kIndex = 1, kName, kNumber, kStatus };
enum RowStatus { kActive = 1, kCreateAndGo = 4, kDestroy = 6 };
constexpr int kInconsistentValue = 12;

struct Instance : KW_VARBIND_T {
  Instance() { KWVarBindInit(this); }
  ~Instance() { KWVarBindFree(this); }
  Instance(const Instance&) = delete;
};

std::map<Arcs, Instance> instances;
int mib_module;

Arcs ArcsOf(const KW_OBJID_T& oid) { return {oid.ids, oid.ids + oid.len}; }

Arcs UnderRoot(Arcs suffix) {
  suffix.insert(suffix.begin(), kRoot.begin(), kRoot.end());
  return suffix;
}

auto& Put(const Arcs& suffix, int type) {
  const Arcs name = UnderRoot(suffix);
  Instance& instance = instances[name];
  KWObjidSet(&instance.oid, name.data(), name.size());
  KWVarBindSetType(&instance, type);
  return instance.value.value;
}

void PutRow(unsigned row) {
  Put({2, 1, kIndex, row}, KW_ASN_INTEGER).integer = static_cast<int>(row);
  Put({2, 1, kName, row}, KW_ASN_OCTETSTRING);
  Put({2, 1, kNumber, row}, KW_ASN_INTEGER);
  Put({2, 1, kStatus, row}, KW_ASN_INTEGER).integer = kActive;
}

void Fill() {
  Put({1, 1, 0}, KW_ASN_INTEGER).integer = -3;
  KWOctetStringSet(&Put({1, 2, 0}, KW_ASN_OCTETSTRING).string, "text");
  KWObjidSetStr(&Put({1, 3, 0}, KW_ASN_OBJID).oid, ".1.3.6.1.2.1");
  KWOctetStringSetIpAddr(&Put({1, 4, 0}, KW_ASN_IPADDRESS).string, 0xC0000201);
  Put({1, 5, 0}, KW_ASN_COUNTER32).number = 4000000000;
  Put({1, 6, 0}, KW_ASN_GAUGE32).number = 50;
  Put({1, 7, 0}, KW_ASN_TIMETICKS).number = 100;
  Put({1, 8, 0}, KW_ASN_COUNTER64).counter64 = {1, 5};
  KWOctetStringSet(&Put({1, 9, 0}, KW_ASN_BITSTRING).string, "\x01\x80");
  KWOctetStringSet(&Put({1, 10, 0}, KW_ASN_OCTETSTRING).string, "swordfish");
  KWOctetStringSet(&Put({1, 11, 0}, KW_ASN_OCTETSTRING).string, "fixed");
  Put({1, 12, 0}, KW_ASN_NULL);

  unsigned row = 0;
  for (const char* name : {"one", "two", "three"}) {
    PutRow(++row);
    KWOctetStringSet(&Put({2, 1, kName, row}, KW_ASN_OCTETSTRING).string, name);
    Put({2, 1, kNumber, row}, KW_ASN_INTEGER).integer = static_cast<int>(10 * row);
  }
  Put({3, 1, 0}, KW_ASN_INTEGER);
}

int Get(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* /*context*/, const SMibVarReg* /*reg*/) {
  const auto found = instances.find(ArcsOf(vb->oid));
  if (found == instances.end()) return 0;
  KWVarBindCopy(vb, &found->second);
  return 1;
}

int GetNext(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context) {
  const Arcs object = ArcsOf(context->object);
  const auto next = instances.upper_bound(context->getNext ? object : ArcsOf(vb->oid));
  if (next == instances.end()) return 0;
  if (std::ranges::mismatch(object, next->first).in1 != object.end()) return 0;
  KWVarBindCopy(vb, &next->second);
  return 1;
}

void Set(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context, int* /*status*/,
         const SMibVarReg* /*reg*/) {
  if (context->operation != KW_OPERATION_PHASE1 && context->operation != KW_OPERATION_UNDO) return;
  if (vb->value.type == KW_ASN_NOSUCHINSTANCE) {
    instances.erase(ArcsOf(vb->oid));
  } else {
    KWVarBindCopy(&instances[ArcsOf(vb->oid)], vb);
  }
}

void SetStatus(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context, int* status, const SMibVarReg* reg) {
  Set(vb, context, status, reg);
  if (context->operation != KW_OPERATION_PHASE3) return;
  const unsigned row = vb->oid.ids[context->object.len];
  if (vb->value.value.integer == kCreateAndGo) PutRow(row);
  if (vb->value.value.integer != kDestroy) return;
  for (const unsigned column : {kIndex, kName, kNumber, kStatus}) {
    instances.erase(UnderRoot({2, 1, column, row}));
  }
}

void Refuse(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context, int* status, const SMibVarReg* /*reg*/) {
  if (context->operation == vb->value.value.integer) *status = kInconsistentValue;
}

const SMibVarReg kObjects[] = {
    {"1.1", KW_ASN_INTEGER, KW_MIBACCESS_RWRITE, -5, 5, 0, 0, Get, GetNext, Set},
    {"1.2", KW_ASN_OCTETSTRING, KW_MIBACCESS_RWRITE, 0, 0, 1, 32, Get, GetNext, Set},
    {"1.3", KW_ASN_OBJID, KW_MIBACCESS_RWRITE, 0, 0, 0, 0, Get, GetNext, Set},
    {"1.4", KW_ASN_IPADDRESS, KW_MIBACCESS_RWRITE, 0, 0, 0, 0, Get, GetNext, Set},
    {"1.5", KW_ASN_COUNTER32, KW_MIBACCESS_RWRITE, 0, 0, 0, 0, Get, GetNext, Set},
    {"1.6", KW_ASN_GAUGE32, KW_MIBACCESS_RWRITE, 10, static_cast<int>(3000000000U), 0, 0, Get,
     GetNext, Set},
    {"1.7", KW_ASN_TIMETICKS, KW_MIBACCESS_RWRITE, 0, 0, 0, 0, Get, GetNext, Set},
    {"1.8", KW_ASN_COUNTER64, KW_MIBACCESS_RONLY, 0, 0, 0, 0, Get, GetNext},
    {"1.9", KW_ASN_BITSTRING, KW_MIBACCESS_RWRITE, 0, 0, 0, 0, Get, GetNext, Set},
    {"1.10", KW_ASN_OCTETSTRING, KW_MIBACCESS_RWRITE, KW_MIB_SECRET, 0, 0, 0, Get, GetNext, Set},
    {"1.11", KW_ASN_OCTETSTRING, KW_MIBACCESS_RONLY, 0, 0, 0, 0, Get, GetNext},
    {"1.12", KW_ASN_ANY, KW_MIBACCESS_RWRITE, 0, 0, 0, 0, Get, GetNext, Set},
    {"2.1.1", KW_ASN_INTEGER, KW_MIBACCESS_INDEX, 0, 0, 0, 0, Get, GetNext},
    {"2.1.2", KW_ASN_OCTETSTRING, KW_MIBACCESS_RCREATE, 0, 0, 0, 0, Get, GetNext, Set},
    {"2.1.3", KW_ASN_INTEGER, KW_MIBACCESS_RCREATE, 0, 0, 0, 0, Get, GetNext, Set},
    {"2.1.4", KW_ASN_INTEGER, KW_MIBACCESS_RCREATE, 1, 6, 0, 0, Get, GetNext, SetStatus},
    {"3.1", KW_ASN_INTEGER, KW_MIBACCESS_RWRITE, 0, 3, 0, 0, Get, GetNext, Refuse},
};

}  // namespace

KW_SUBAGENTINFO_T* KWSubAgentInfo() {
  static KW_SUBAGENTINFO_T info = {"Objects of every kind", "Velmora tests", "1", "today"};
  return &info;
}

int KWSubAgentInit(int /*id*/) {
  Fill();
  mib_module = KWMibModuleRegister(".1.3.6.1.4.1.48213.99.5", kObjects, std::size(kObjects),
                                   nullptr, "objects", nullptr);
  return mib_module != 0;
}

void KWSubAgentClose() {
  KWMibModuleDeregister(mib_module);
  instances.clear();
}
