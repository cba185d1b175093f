#include <cstring>
#include <string>

#include <velmora/values.h>

#include "foundation/records.h"
#include "platform/runtime/secrets.h"
#include "platform/runtime/text.h"

using velmora::Octets;

namespace {

constexpr char kNoLetter = '=';

template <typename Number>
void PrintNumber(Number number, char* dst, int size) {
  // The first digits of a number would read as another number.
  const std::string text = std::to_string(number);
  if (text.size() < static_cast<size_t>(size)) kwrt::CopyText(text, dst, size);
}

std::string_view UpToNul(const KW_OCTETSTRING_T& os) {
  const std::string_view octets = Octets(os);
  return octets.substr(0, octets.find('\0'));
}

// The form in which the console reads the octet back between double quotes.
std::string Escaped(char c) {
  const auto octet = static_cast<unsigned char>(c);
  if (c == '\\' || c == '"' || c == '\'') return {'\\', c};
  if (c == '$') return "$$";
  if ((octet >= ' ' && octet <= 0x7F) || c == '\t' || c == '\n' || c == '\r') return {c};
  return kwrt::Format("\\%%%02x", octet);
}

void PrintEscaped(std::string_view text, char* dst, int size) {
  if (size < 1) return;
  std::string escaped;
  for (const char c : text) {
    const std::string form = Escaped(c);
    if (escaped.size() + form.size() < static_cast<size_t>(size)) escaped += form;
  }
  kwrt::CopyText(escaped, dst, size);
}

// `dst` holds an empty text, and has `space` bytes and one more.
char PrintContent(const KW_OCTETSTRING_T& os, char* dst, int space, unsigned flags) {
  switch (flags & KW_SPRINT_MODE_MASK) {
    case KW_SPRINT_PASSWORD:
      dst[std::max(KWPasswordEncrypt(KWOctetStringToCStr(&os), os.len, dst, space), 0)] = '\0';
      return 'p';
    case KW_SPRINT_DECIMAL:
      KWOctetStringSprintDecN(&os, dst, space);
      return 'd';
    case KW_SPRINT_HEX:
      KWOctetStringSprintHexN(&os, dst, space);
      return 'x';
    default:
      if ((flags & KW_SPRINT_QUOTED) != 0) {
        PrintEscaped(UpToNul(os), dst, space);
      } else {
        kwrt::CopyText(UpToNul(os), dst, space + 1);
      }
      return 's';
  }
}

char PrintOctetString(const KW_OCTETSTRING_T& os, char* dst, int size, unsigned flags) {
  constexpr int kQuotesAndNul = 3;
  if ((flags & KW_SPRINT_QUOTED) == 0) return PrintContent(os, dst, size - 1, flags);
  if (size < kQuotesAndNul) return PrintContent(os, dst, 0, flags);
  char* const content = dst + kwrt::CopyText("\"", dst, size);
  const char letter = PrintContent(os, content, size - kQuotesAndNul, flags);
  kwrt::CopyText("\"", content + std::strlen(content), 2);
  return letter;
}

const char* NameOfValueless(int type) {
  switch (type) {
    case KW_ASN_NOSUCHOBJECT:
      return "noSuchObject";
    case KW_ASN_NOSUCHINSTANCE:
      return "noSuchInstance";
    case KW_ASN_ENDOFMIBVIEW:
      return "endOfMibView";
    default:
      return "(unsupported type)";
  }
}

}  // namespace

char KWAsnValueSprintX(const KW_ASNVALUE_T* value, char* dst, int size, unsigned flags) {
  char nowhere = '\0';
  if (size < 1) {
    dst = &nowhere;
    size = 1;
  }
  dst[0] = '\0';
  switch (value->type) {
    case KW_ASN_INTEGER:
      PrintNumber(value->value.integer, dst, size);
      return 'i';
    case KW_ASN_BITSTRING:
      KWOctetStringSprintHexN(&value->value.string, dst, size);
      return 'x';
    case KW_ASN_OCTETSTRING:
      return PrintOctetString(value->value.string, dst, size, flags);
    case KW_ASN_OBJID:
      KWObjidSnprintf(dst, size, &value->value.oid);
      return 'o';
    case KW_ASN_IPADDRESS:
      KWOctetStringSprintIp(&value->value.string, dst, size);
      return 'a';
    case KW_ASN_COUNTER32:
    case KW_ASN_GAUGE32:
      PrintNumber(value->value.number, dst, size);
      return 'u';
    case KW_ASN_TIMETICKS:
      PrintNumber(value->value.number, dst, size);
      return 't';
    case KW_ASN_COUNTER64:
      PrintNumber(velmora::Counter64(*value), dst, size);
      return '?';
    default:
      kwrt::CopyText(NameOfValueless(value->type), dst, size);
      return kNoLetter;
  }
}

char KWAsnValueSprint(const KW_ASNVALUE_T* value, char* dst, int size) {
  return KWAsnValueSprintX(value, dst, size, KW_SPRINT_TEXT);
}

void KWVarBindSprintX(const KW_VARBIND_T* vb, char* dst, int size, unsigned flags) {
  if (vb == nullptr || dst == nullptr || size < 1) return;
  if (KWObjidSnprintf(dst, size, &vb->oid) < vb->oid.len) return;

  constexpr std::string_view kSeparator = " = ";
  const int name_length = static_cast<int>(std::strlen(dst));
  const int value_start = name_length + static_cast<int>(kSeparator.size());
  if (value_start >= size) return;
  kSeparator.copy(dst + name_length, kSeparator.size());
  dst[name_length + 1] = KWAsnValueSprintX(&vb->value, dst + value_start, size - value_start,
                                           flags | KW_SPRINT_QUOTED);
}

void KWVarBindSprint(const KW_VARBIND_T* vb, char* dst, int size) {
  KWVarBindSprintX(vb, dst, size, KW_SPRINT_TEXT);
}
