#include <arpa/inet.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include <velmora/values.h>

#include "foundation/heap.h"
#include "platform/runtime/secrets.h"
#include "platform/runtime/text.h"

namespace {

constexpr size_t kMaxOctets = 2048;
constexpr int kRefused = 0;

using MaybeOctets = std::optional<std::string>;

// Numbers up to 255, apart by white space, and decimal ones by dots as well.
MaybeOctets ReadNumbers(std::string_view text, int base) {
  const auto separates = [base](char c) { return kwrt::IsSpace(c) || (base == 10 && c == '.'); };
  std::string octets;
  for (auto at = text.begin(); (at = std::find_if_not(at, text.end(), separates)) != text.end();) {
    const auto end = std::find_if(at, text.end(), separates);
    const auto number = kwrt::ToUInt32({at, end}, base);
    if (!number || *number > UCHAR_MAX || octets.size() == kMaxOctets) return std::nullopt;
    octets += static_cast<char>(*number);
    at = end;
  }
  return octets;
}

MaybeOctets ReadText(std::string_view text) {
  constexpr std::string_view kHexEscape = "\\%";
  constexpr size_t kHexEscapeLength = 4;
  std::string octets;
  while (!text.empty()) {
    if (text.starts_with(kHexEscape)) {
      if (text.size() < kHexEscapeLength) break;
      const auto number = kwrt::ToUInt32(text.substr(kHexEscape.size(), 2), 16);
      if (!number) return std::nullopt;
      octets += static_cast<char>(*number);
      text.remove_prefix(kHexEscapeLength);
      continue;
    }
    if (text.starts_with("\\\\") || text.starts_with("\\\"") || text.starts_with("\\'")) {
      text.remove_prefix(1);
    }
    octets += text.front();
    text.remove_prefix(1);
  }
  if (octets.size() >= kMaxOctets) return std::nullopt;
  return octets.substr(0, octets.find('\0'));
}

MaybeOctets ReadPassword(const char* text) {
  char octets[kMaxOctets];
  const int length = KWPasswordDecrypt(text, -1, octets, sizeof octets);
  if (length < 0) return std::nullopt;
  return std::string(octets, length);
}

MaybeOctets ReadAddress(const char* text) {
  const std::string address(kwrt::Trim(text));
  in_addr parsed{};
  // inet_aton alone would ignore whatever follows a blank.
  if (std::any_of(address.begin(), address.end(), kwrt::IsSpace) ||
      inet_aton(address.c_str(), &parsed) == 0) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(&parsed), sizeof parsed);
}

int Store(const MaybeOctets& octets, KW_OCTETSTRING_T& member, int type) {
  if (!octets) return kRefused;
  KWOctetStringInit(&member);
  KWOctetStringSetN(&member, octets->data(), static_cast<int>(octets->size()));
  return type;
}

template <typename Number>
int Store(std::optional<Number> number, Number& member, int type) {
  if (!number) return kRefused;
  member = *number;
  return type;
}

int Scan(char letter, const char* text, decltype(KW_ASNVALUE_T::value)& value) {
  switch (letter) {
    case 'a':
      return Store(ReadAddress(text), value.string, KW_ASN_IPADDRESS);
    case 'd':
      return Store(ReadNumbers(text, 10), value.string, KW_ASN_OCTETSTRING);
    case 'i':
      return Store(kwrt::LeadingInt(text), value.integer, KW_ASN_INTEGER);
    case 'n':
      return KW_ASN_NULL;
    case 'o':
      KWObjidInit(&value.oid);
      return KWObjidSetStr(&value.oid, text) != 0 ? KW_ASN_OBJID : kRefused;
    case 'p':
      return Store(ReadPassword(text), value.string, KW_ASN_OCTETSTRING);
    case 's':
      return Store(ReadText(text), value.string, KW_ASN_OCTETSTRING);
    case 't':
      return Store(kwrt::LeadingUnsigned(text), value.number, KW_ASN_TIMETICKS);
    case 'u':
      return Store(kwrt::LeadingUnsigned(text), value.number, KW_ASN_GAUGE32);
    case 'x':
      return Store(ReadNumbers(text, 16), value.string, KW_ASN_OCTETSTRING);
    default:
      return kRefused;
  }
}

}  // namespace

int KWAsnValueScan(char letter, const char* text, KW_ASNVALUE_T* value) {
  return value->type = Scan(letter, text, value->value);
}

KW_VARBIND_T* KWVarBindParse(const char* name, const char* letter, const char* text) {
  if (name == nullptr || letter == nullptr || text == nullptr) return nullptr;
  if (*name == '\0' || std::strlen(letter) != 1) return nullptr;
  KW_VARBIND_T parsed{};
  if (KWAsnValueScan(*letter, text, &parsed.value) == kRefused) return nullptr;
  KWObjidSetStr(&parsed.oid, name);
  auto* const vb = velmora::Reallocate<KW_VARBIND_T>(nullptr, 1);
  *vb = parsed;
  return vb;
}

char* KWExtractQuotedString(char* text, char** quoted) {
  *quoted = nullptr;
  if (*text != '"') return text;
  *quoted = text + 1;
  char* const end = *quoted + std::strcspn(*quoted, "\"");
  if (*end == '\0') return end;
  *end = '\0';
  return end + 1;
}

int KWParseMibAccess(const char* word) {
  const std::string start = kwrt::MakeLower(std::string_view(word).substr(0, 2));
  if (start == "r" || start == "ro") return KW_MIBACCESS_RONLY;
  if (start == "rw") return KW_MIBACCESS_RWRITE;
  if (start == "rc") return KW_MIBACCESS_RCREATE;
  return KW_MIBACCESS_NOACCESS;
}
