#include <algorithm>
#include <cstring>
#include <string>

#include <velmora/values.h>

#include "foundation/heap.h"
#include "foundation/records.h"
#include "platform/runtime/text.h"

using velmora::Octets;

namespace {

constexpr unsigned char kEmptyText[] = "";

// The octets are copied before the old ones go, because they may be the same.
void Replace(KW_OCTETSTRING_T* os, const void* bytes, size_t count, size_t length) {
  auto* const block = velmora::Reallocate<unsigned char>(nullptr, length + 1);
  if (count > 0) std::memcpy(block, bytes, count);
  std::memset(block + count, 0, length + 1 - count);
  KWOctetStringFree(os);
  *os = {block, static_cast<int>(length), 1};
}

}  // namespace

void KWOctetStringInit(KW_OCTETSTRING_T* os) {
  *os = {const_cast<unsigned char*>(kEmptyText), 0, 0};
}

void KWOctetStringFree(KW_OCTETSTRING_T* os) {
  if (os->allocated == 1) KWFree(os->data);
  KWOctetStringInit(os);
}

void KWOctetStringSetN(KW_OCTETSTRING_T* os, const void* bytes, int count) {
  if (count < 1) return KWOctetStringFree(os);
  Replace(os, bytes, count, count);
}

void KWOctetStringSet(KW_OCTETSTRING_T* os, const char* text) {
  KWOctetStringSetN(os, text, static_cast<int>(std::strlen(text)));
}

void KWOctetStringCopy(KW_OCTETSTRING_T* dst, const KW_OCTETSTRING_T* src) {
  if (dst != src) KWOctetStringSetN(dst, src->data, src->len);
}

void KWOctetStringRealloc(KW_OCTETSTRING_T* os, unsigned count) {
  if (count == 0) return KWOctetStringFree(os);
  if (count > static_cast<unsigned>(os->len)) return Replace(os, os->data, os->len, count);
  os->len = static_cast<int>(count);
  os->data[count] = '\0';
}

void KWOctetStringSetIpAddr(KW_OCTETSTRING_T* os, unsigned address) {
  constexpr int kLength = 4;
  KWOctetStringRealloc(os, kLength);
  for (int i = kLength - 1; i >= 0; --i, address >>= 8) {
    os->data[i] = static_cast<unsigned char>(address);
  }
}

int KWOctetStringCompare(const KW_OCTETSTRING_T* a, const KW_OCTETSTRING_T* b) {
  const auto order = Octets(*a) <=> Octets(*b);
  return (order > 0) - (order < 0);
}

int KWDisplayStringCheck(const KW_OCTETSTRING_T* os) {
  constexpr unsigned char kLastAscii = 127;
  for (int i = 0; i < os->len; ++i) {
    const unsigned char octet = os->data[i];
    if (octet > kLastAscii) return 0;
    if (i > 0 && os->data[i - 1] == '\r' && octet != '\n' && octet != '\0') return 0;
  }
  return 1;
}

int KWOctetStringSprintN(const KW_OCTETSTRING_T* os, char* dst, int size) {
  if (os == nullptr || dst == nullptr || size < 1) return 0;
  return static_cast<int>(kwrt::CopyText(Octets(*os), dst, size));
}

int KWOctetStringSprintHexN(const KW_OCTETSTRING_T* os, char* dst, int size) {
  if (os == nullptr || dst == nullptr || size < 1) return 0;
  constexpr int kBytesPerOctet = 3;
  const int count = std::min(os->len, size / kBytesPerOctet);
  kwrt::CopyText(kwrt::ToHex(Octets(*os).substr(0, count)), dst, size);
  return count;
}

int KWOctetStringSprintDecN(const KW_OCTETSTRING_T* os, char* dst, int size) {
  if (os == nullptr || dst == nullptr || size < 1) return 0;
  std::string text;
  size_t digits = 0;
  for (int i = 0; i < os->len; ++i) {
    const std::string_view dot = i > 0 ? "." : "";
    const std::string number = std::to_string(os->data[i]);
    if (text.size() + dot.size() + number.size() >= static_cast<size_t>(size)) break;
    text.append(dot).append(number);
    digits += number.size();
  }
  kwrt::CopyText(text, dst, size);
  return static_cast<int>(digits);
}

int KWOctetStringSprintIp(const KW_OCTETSTRING_T* os, char* dst, int size) {
  return KWOctetStringSprintDecN(os, dst, size);
}

const char* KWOctetStringToCStr(const KW_OCTETSTRING_T* os) {
  return reinterpret_cast<const char*>(os->data);
}
