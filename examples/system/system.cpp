// The system group of SNMPv2-MIB (RFC 3418), and a module to start your own from.
//
// The agent calls everything here with the MIB lock held, so nothing needs a lock of its own.

#include <cstdio>
#include <iterator>
#include <string>

#include <velmora/master.h>
#include <velmora/master_agent.h>
#include <velmora/mib.h>
#include <velmora/module.h>

namespace {

constexpr char kGroup[] = ".1.3.6.1.2.1.1";
constexpr unsigned kLongestText = 255;
constexpr int kEndToEndAndApplications = 72;

// The objects, by their last arc.
enum : unsigned { kDescr = 1, kObjectId, kUpTime, kContact, kName, kLocation, kServices };

int mib_module = 0;
std::string texts[kServices];  // Those of kContact, kName and kLocation.

unsigned LastArc(const KW_OBJID_T& oid) { return oid.ids[oid.len - 1]; }

void StoreText(KW_VARBIND_T* vb, const std::string& text) {
  KWOctetStringSetN(&vb->value.value.string, text.data(), static_cast<int>(text.size()));
}

// A scalar has one instance, whose name is the object's and a 0. The agent has given the value the
// type of the object's row already.
int Get(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context, const SMibVarReg*) {
  if (vb->oid.len != context->object.len + 1 || LastArc(vb->oid) != 0) return 0;
  switch (const unsigned object = LastArc(context->object)) {
    case kDescr:
      StoreText(vb, std::string(KWGetMasterInfo(0)->description) + " on " + KWGetOSDescription());
      break;
    case kObjectId:
      if (!KWObjidSetStr(&vb->value.value.oid, velmora::master->GetVendorId())) {
        KWObjidSetStr(&vb->value.value.oid, ".0.0");
      }
      break;
    case kUpTime:
      vb->value.value.number = KWGetSysUpTime();
      break;
    case kServices:
      vb->value.value.integer = kEndToEndAndApplications;
      break;
    default:
      StoreText(vb, texts[object]);
  }
  return 1;
}

int GetNext(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context) {
  const bool at_or_past_instance = !context->getNext && vb->oid.len > context->object.len;
  if (at_or_past_instance) return 0;
  KWObjidCopy(&vb->oid, &context->object);
  KWObjidRealloc(&vb->oid, vb->oid.len + 1);
  return Get(vb, context, context->reg);
}

// The agent has checked the instance, the type and the length, which leaves nothing to refuse. The
// undo brings the old value.
void Set(KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context, int*, const SMibVarReg*) {
  if (context->operation != KW_OPERATION_PHASE3 && context->operation != KW_OPERATION_UNDO) return;
  const KW_OCTETSTRING_T& text = vb->value.value.string;
  texts[LastArc(context->object)].assign(text.data, text.data + text.len);
}

constexpr SMibVarReg kObjects[] = {
    {"1", KW_ASN_OCTETSTRING, KW_MIBACCESS_RONLY, 0, 0, 0, 0, Get, GetNext},
    {"2", KW_ASN_OBJID, KW_MIBACCESS_RONLY, 0, 0, 0, 0, Get, GetNext},
    {"3", KW_ASN_TIMETICKS, KW_MIBACCESS_RONLY, 0, 0, 0, 0, Get, GetNext},
    {"4", KW_ASN_OCTETSTRING, KW_MIBACCESS_RWRITE, 0, 0, 0, kLongestText, Get, GetNext, Set},
    {"5", KW_ASN_OCTETSTRING, KW_MIBACCESS_RWRITE, 0, 0, 0, kLongestText, Get, GetNext, Set},
    {"6", KW_ASN_OCTETSTRING, KW_MIBACCESS_RWRITE, 0, 0, 0, kLongestText, Get, GetNext, Set},
    {"7", KW_ASN_INTEGER, KW_MIBACCESS_RONLY, 0, 0, 0, 0, Get, GetNext},
};

}  // namespace

KW_SUBAGENTINFO_T* KWSubAgentInfo() {
  static KW_SUBAGENTINFO_T info = {"SNMPv2-MIB system group", "Velmora", "1", __DATE__};
  return &info;
}

int KWSubAgentInit(int) {
  // The loader need not unmap a closed library, so a start sets all state afresh.
  const char* host_name = KWGetMasterInfo(0)->hostName;
  texts[kContact] = texts[kLocation] = "";
  texts[kName] = std::string(host_name ? host_name : "").substr(0, kLongestText);
  mib_module =
      KWMibModuleRegister(kGroup, kObjects, std::size(kObjects), nullptr, "system", nullptr);
  return mib_module != 0;
}

void KWSubAgentClose() { KWMibModuleDeregister(mib_module); }

// Managers choose these texts. Hexadecimal is the one form that carries every octet through the
// console untouched; the letter "s" would end at a NUL, and is unescaped twice on the way.
void KWSubAgentSave(int, FILE* script) {
  for (const unsigned object : {kContact, kName, kLocation}) {
    std::fprintf(script, "snmp set %s.%u.0 x \"", kGroup, object);
    for (const unsigned char octet : texts[object]) std::fprintf(script, " %02x", octet);
    std::fputs("\"\n", script);
  }
}
