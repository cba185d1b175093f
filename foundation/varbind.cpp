#include <algorithm>
#include <cstring>
#include <utility>

#include <velmora/values.h>

#include "foundation/heap.h"
#include "foundation/records.h"

using velmora::HoldsOctets;

namespace {

template <typename T>
int Order(const T& a, const T& b) {
  return (a > b) - (a < b);
}

}  // namespace

void KWVarBindInit(KW_VARBIND_T* vb) {
  KWObjidInit(&vb->oid);
  vb->value.type = KW_ASN_NULL;
}

void KWVarBindFree(KW_VARBIND_T* vb) {
  KWObjidFree(&vb->oid);
  KWVarBindFreeValue(vb);
}

void KWVarBindFreeValue(KW_VARBIND_T* vb) {
  KW_ASNVALUE_T& value = vb->value;
  if (HoldsOctets(value.type)) KWOctetStringFree(&value.value.string);
  if (value.type == KW_ASN_OBJID) KWObjidFree(&value.value.oid);
  std::memset(&value, 0, sizeof value);
  value.type = KW_ASN_NULL;
}

int KWVarBindSetType(KW_VARBIND_T* vb, int type) {
  const int previous = vb->value.type;
  if (type == previous) return previous;
  KWVarBindFreeValue(vb);
  vb->value.type = type;
  if (HoldsOctets(type)) KWOctetStringInit(&vb->value.value.string);
  if (type == KW_ASN_OBJID) KWObjidInit(&vb->value.value.oid);
  return previous;
}

void KWVarBindCopy(KW_VARBIND_T* dst, const KW_VARBIND_T* src) {
  KWObjidCopy(&dst->oid, &src->oid);
  KWVarBindSetType(dst, src->value.type);
  KWAsnValueCopy(&dst->value, &src->value);
}

void KWAsnValueCopy(KW_ASNVALUE_T* dst, const KW_ASNVALUE_T* src) {
  if (HoldsOctets(src->type)) return KWOctetStringCopy(&dst->value.string, &src->value.string);
  switch (src->type) {
    case KW_ASN_OBJID:
      return KWObjidCopy(&dst->value.oid, &src->value.oid);
    case KW_ASN_INTEGER:
    case KW_ASN_COUNTER32:
    case KW_ASN_GAUGE32:
    case KW_ASN_TIMETICKS:
    case KW_ASN_COUNTER64:
      dst->value = src->value;
  }
}

int KWAsnValueCompare(const KW_ASNVALUE_T* a, const KW_ASNVALUE_T* b) {
  constexpr int kTypesDiffer = 2;
  if (a->type != b->type) return kTypesDiffer;
  if (HoldsOctets(a->type)) return KWOctetStringCompare(&a->value.string, &b->value.string);
  switch (a->type) {
    case KW_ASN_OBJID:
      return KWObjidCompare(&a->value.oid, &b->value.oid);
    case KW_ASN_INTEGER:
      return Order(a->value.integer, b->value.integer);
    case KW_ASN_COUNTER32:
    case KW_ASN_GAUGE32:
    case KW_ASN_TIMETICKS:
      return Order(a->value.number, b->value.number);
    case KW_ASN_COUNTER64:
      return Order(velmora::Counter64(*a), velmora::Counter64(*b));
    default:
      return 1;
  }
}

void KWVarBindListInit(KW_VARBINDLIST_T* list) { *list = {}; }

void KWVarBindListFree(KW_VARBINDLIST_T* list) { KWVarBindListRealloc(list, 0); }

void KWVarBindListRealloc(KW_VARBINDLIST_T* list, int count) {
  count = std::max(count, 0);
  for (int i = count; i < list->count; ++i) KWVarBindFree(&list->vb[i]);
  KW_VARBIND_T* const block = list->count > 0 ? list->vb : nullptr;
  if (count == 0) {
    KWFree(block);
    return KWVarBindListInit(list);
  }
  list->vb = velmora::Reallocate(block, count);
  for (int i = list->count; i < count; ++i) KWVarBindInit(&list->vb[i]);
  list->count = count;
}

void KWVarBindListCopy(KW_VARBINDLIST_T* dst, const KW_VARBINDLIST_T* src) {
  if (dst == src) return;
  KWVarBindListRealloc(dst, src->count);
  for (int i = 0; i < src->count; ++i) KWVarBindCopy(&dst->vb[i], &src->vb[i]);
}

void KWVarBindListSwap(KW_VARBINDLIST_T* a, KW_VARBINDLIST_T* b) { std::swap(*a, *b); }
