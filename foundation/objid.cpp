#include "foundation/objid.h"

#include <malloc.h>

#include <climits>
#include <cstring>
#include <string_view>

#include "foundation/heap.h"
#include "platform/runtime/text.h"

using velmora::Reallocate;

namespace {

// How many arcs the block holds. The length does not say: it drops when a name is set shorter, and
// a walk sets names of much the same length, shorter and longer, over and over.
size_t Capacity(const KW_OBJID_T& oid) {
  return oid.len > 0 && oid.ids ? malloc_usable_size(oid.ids) / sizeof *oid.ids : 0;
}

}  // namespace

std::string velmora::ToText(std::span<const unsigned> arcs) {
  std::string text;
  for (const unsigned arc : arcs) text.append(".").append(std::to_string(arc));
  return text;
}

void KWObjidInit(KW_OBJID_T* oid) { *oid = {}; }

void KWObjidFree(KW_OBJID_T* oid) {
  if (oid->len == 0 || oid->ids == nullptr) return;
  KWFree(oid->ids);
  *oid = {};
}

void KWObjidRealloc(KW_OBJID_T* oid, unsigned count) {
  if (oid == nullptr) return;
  if (count == 0) return KWObjidFree(oid);
  const unsigned kept = std::min<unsigned>(count, oid->len);
  // Every get-next comes here. A block that is large enough stays, and a fresh block, unlike a
  // resized one, takes no lock of the heap.
  if (count <= Capacity(*oid)) {
    std::fill(oid->ids + kept, oid->ids + count, 0);
    oid->len = static_cast<int>(count);
    return;
  }
  unsigned* const block = Reallocate<unsigned>(nullptr, count);
  std::fill(std::copy_n(oid->ids, kept, block), block + count, 0);
  KWObjidFree(oid);
  *oid = {block, static_cast<int>(count)};
}

void KWObjidSet(KW_OBJID_T* oid, const unsigned* arcs, unsigned count) {
  const bool fits = count > 0 && count <= Capacity(*oid);
  unsigned* const block = fits        ? oid->ids
                          : count > 0 ? Reallocate<unsigned>(nullptr, count)
                                      : nullptr;
  if (count > 0) std::memmove(block, arcs, count * sizeof *arcs);
  if (!fits) KWObjidFree(oid);
  *oid = {block, static_cast<int>(count)};
}

void KWObjidCopy(KW_OBJID_T* dst, const KW_OBJID_T* src) {
  if (dst != src) KWObjidSet(dst, src->ids, src->len);
}

int KWObjidSetStr(KW_OBJID_T* oid, const char* text) {
  std::string_view rest(text);
  if (rest.starts_with('.')) rest.remove_prefix(1);
  unsigned arcs[KW_MAXOIDLEN];
  unsigned count = 0;
  do {
    const auto arc = kwrt::ToUInt32(kwrt::TakeUntil(rest, '.'));
    if (!arc || count == KW_MAXOIDLEN) return 0;
    arcs[count++] = *arc;
  } while (!rest.empty());
  KWObjidSet(oid, arcs, count);
  return 1;
}

int KWObjidCompareN(const unsigned* a, unsigned na, const unsigned* b, unsigned nb) {
  const auto order = std::lexicographical_compare_three_way(a, a + na, b, b + nb);
  return (order > 0) - (order < 0);
}

int KWObjidCompare(const KW_OBJID_T* a, const KW_OBJID_T* b) {
  return KWObjidCompareN(a->ids, a->len, b->ids, b->len);
}

void KWObjidSprintfN(char* dst, const unsigned* arcs, int count) {
  const std::string text = velmora::ToText({arcs, static_cast<size_t>(std::max(count, 0))});
  kwrt::CopyText(text, dst, text.size() + 1);
}

void KWObjidSprintf(char* dst, const KW_OBJID_T* oid) { KWObjidSprintfN(dst, oid->ids, oid->len); }

int KWObjidSnprintf(char* dst, int size, const KW_OBJID_T* oid) {
  if (size < 1) return 0;
  std::string text = velmora::ToText(velmora::Arcs(*oid));
  if (text.size() >= static_cast<size_t>(size)) text.resize(text.rfind('.', size - 1));
  kwrt::CopyText(text, dst, size);
  return static_cast<int>(std::count(text.begin(), text.end(), '.'));
}

void KWObjidToUChar(const unsigned* arcs, unsigned char* bytes, int* count) {
  for (int i = 0; i < *count; ++i) {
    if (arcs[i] > UCHAR_MAX) {
      *count = i;
      return;
    }
    bytes[i] = static_cast<unsigned char>(arcs[i]);
  }
}

void KWObjidFromUChar(unsigned* arcs, const unsigned char* bytes, int count) {
  if (count > 0) std::copy_n(bytes, count, arcs);
}
