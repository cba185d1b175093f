/// The values that pass between the agent and its modules.
///
/// A record belongs to whoever declares it. Initialise it before any other use and release it with
/// its free function; every setter releases what the record held before. The functions keep no
/// state, and end the process when the heap is exhausted.
#pragma once

#include <velmora/export.h>

KW_BEGIN_C

/// The heap behind every block that crosses this interface.
KW_API void* KWMalloc(unsigned size);
KW_API void* KWRealloc(void* block, unsigned size);
KW_API void KWFree(void* block);

// Object identifiers

#define KW_MAXOIDLEN 128
#define KW_MAXSUBOIDLEN 256

typedef struct KW_OBJID_T {
  unsigned* ids;  ///< Owned; null when there are no arcs.
  int len;
} KW_OBJID_T;

KW_API void KWObjidInit(KW_OBJID_T* oid);
KW_API void KWObjidFree(KW_OBJID_T* oid);
/// Keeps the first `count` arcs; arcs that are added are 0.
KW_API void KWObjidRealloc(KW_OBJID_T* oid, unsigned count);
/// `arcs` may point into `oid` itself.
KW_API void KWObjidSet(KW_OBJID_T* oid, const unsigned* arcs, unsigned count);
KW_API void KWObjidCopy(KW_OBJID_T* dst, const KW_OBJID_T* src);
/// Parses dotted decimal text, with or without a leading and a trailing dot. Returns 0 and leaves
/// `oid` alone for anything else, an arc above 2^32-1 and more than KW_MAXOIDLEN arcs included.
KW_API int KWObjidSetStr(KW_OBJID_T* oid, const char* text);
/// Lexicographic order, as exactly -1, 0 or 1.
KW_API int KWObjidCompareN(const unsigned* a, unsigned na, const unsigned* b, unsigned nb);
KW_API int KWObjidCompare(const KW_OBJID_T* a, const KW_OBJID_T* b);
/// Writes ".1.3.6". There is no bound: `dst` needs 11 bytes for each arc, and one more.
KW_API void KWObjidSprintfN(char* dst, const unsigned* arcs, int count);
KW_API void KWObjidSprintf(char* dst, const KW_OBJID_T* oid);
/// Writes the arcs that fit whole and returns their number.
KW_API int KWObjidSnprintf(char* dst, int size, const KW_OBJID_T* oid);
/// Narrows `*count` arcs to bytes. An arc above 255 ends the conversion and shortens `*count`.
KW_API void KWObjidToUChar(const unsigned* arcs, unsigned char* bytes, int* count);
KW_API void KWObjidFromUChar(unsigned* arcs, const unsigned char* bytes, int count);

// Octet strings

typedef struct KW_OCTETSTRING_T {
  unsigned char* data;  ///< Never null, and always followed by a NUL.
  int len;
  int allocated;  ///< 1 when the record owns `data`.
} KW_OCTETSTRING_T;

KW_API void KWOctetStringInit(KW_OCTETSTRING_T* os);
KW_API void KWOctetStringFree(KW_OCTETSTRING_T* os);
/// `bytes` may point into `os` itself.
KW_API void KWOctetStringSetN(KW_OCTETSTRING_T* os, const void* bytes, int count);
KW_API void KWOctetStringSet(KW_OCTETSTRING_T* os, const char* text);
KW_API void KWOctetStringCopy(KW_OCTETSTRING_T* dst, const KW_OCTETSTRING_T* src);
/// Keeps the first `count` octets; octets that are added are 0.
KW_API void KWOctetStringRealloc(KW_OCTETSTRING_T* os, unsigned count);
/// Stores four octets, the most significant byte of `address` first.
KW_API void KWOctetStringSetIpAddr(KW_OCTETSTRING_T* os, unsigned address);
/// Lexicographic order: negative, 0 or positive.
KW_API int KWOctetStringCompare(const KW_OCTETSTRING_T* a, const KW_OCTETSTRING_T* b);
/// Returns 1 when the octets are a DisplayString (RFC 2579).
KW_API int KWDisplayStringCheck(const KW_OCTETSTRING_T* os);
/// Copies the octets that fit and returns their number.
KW_API int KWOctetStringSprintN(const KW_OCTETSTRING_T* os, char* dst, int size);
/// Writes "01 ab ff" and returns the number of octets that fit.
KW_API int KWOctetStringSprintHexN(const KW_OCTETSTRING_T* os, char* dst, int size);
/// Writes "10.0.0.1", as many numbers as fit whole, and returns the number of digits.
KW_API int KWOctetStringSprintDecN(const KW_OCTETSTRING_T* os, char* dst, int size);
KW_API int KWOctetStringSprintIp(const KW_OCTETSTRING_T* os, char* dst, int size);
KW_API const char* KWOctetStringToCStr(const KW_OCTETSTRING_T* os);

// Typed values and variable bindings

/// Value types, numbered by their BER tags.
enum {
  KW_ASN_ANY = 0,  ///< In a registration row: the callback chooses the type.
  KW_ASN_INTEGER = 2,
  KW_ASN_BITSTRING = 3,
  KW_ASN_OCTETSTRING = 4,
  KW_ASN_NULL = 5,
  KW_ASN_OBJID = 6,
  KW_ASN_IPADDRESS = 64,
  KW_ASN_COUNTER32 = 65,
  KW_ASN_GAUGE32 = 66,
  KW_ASN_TIMETICKS = 67,
  KW_ASN_COUNTER64 = 70,
  KW_ASN_NOSUCHOBJECT = 128,
  KW_ASN_NOSUCHINSTANCE = 129,
  KW_ASN_ENDOFMIBVIEW = 130
};

typedef struct KW_ASNVALUE_T {
  int type;
  union {
    int integer;              ///< INTEGER
    unsigned number;          ///< Counter32, Gauge32, TimeTicks
    KW_OCTETSTRING_T string;  ///< BIT STRING, OCTET STRING, IpAddress
    KW_OBJID_T oid;           ///< OBJECT IDENTIFIER
    struct {
      unsigned high;
      unsigned low;
    } counter64;
  } value;
} KW_ASNVALUE_T;

typedef struct KW_VARBIND_T {
  KW_OBJID_T oid;
  KW_ASNVALUE_T value;
} KW_VARBIND_T;

typedef struct KW_VARBINDLIST_T {
  KW_VARBIND_T* vb;  ///< Owned; null when the list is empty.
  int count;
} KW_VARBINDLIST_T;

/// An empty name and a NULL value.
KW_API void KWVarBindInit(KW_VARBIND_T* vb);
KW_API void KWVarBindFree(KW_VARBIND_T* vb);
KW_API void KWVarBindFreeValue(KW_VARBIND_T* vb);
/// Gives `vb` the empty value of `type`, unless it has that type already. Returns the old type.
KW_API int KWVarBindSetType(KW_VARBIND_T* vb, int type);
KW_API void KWVarBindCopy(KW_VARBIND_T* dst, const KW_VARBIND_T* src);
/// Copies the value but not the type, which `dst` must have already (KWVarBindSetType).
KW_API void KWAsnValueCopy(KW_ASNVALUE_T* dst, const KW_ASNVALUE_T* src);
/// Returns -1, 0 or 1; 2 when the types differ, and 1 for a type that carries no value.
KW_API int KWAsnValueCompare(const KW_ASNVALUE_T* a, const KW_ASNVALUE_T* b);

KW_API void KWVarBindListInit(KW_VARBINDLIST_T* list);
KW_API void KWVarBindListFree(KW_VARBINDLIST_T* list);
/// Frees the varbinds beyond `count`, or appends initialised ones.
KW_API void KWVarBindListRealloc(KW_VARBINDLIST_T* list, int count);
KW_API void KWVarBindListCopy(KW_VARBINDLIST_T* dst, const KW_VARBINDLIST_T* src);
KW_API void KWVarBindListSwap(KW_VARBINDLIST_T* a, KW_VARBINDLIST_T* b);

// The text form of values

/// How an OCTET STRING is printed: one of the modes, optionally with KW_SPRINT_QUOTED.
enum {
  KW_SPRINT_QUOTED = 1,
  KW_SPRINT_TEXT = 0,
  KW_SPRINT_PASSWORD = 2,
  KW_SPRINT_HEX = 4,
  KW_SPRINT_DECIMAL = 6,
  KW_SPRINT_MODE_MASK = 14
};

/// Writes at most `size` bytes and returns the letter under which KWAsnValueScan reads them back.
/// A number or a password that does not fit whole is left out.
KW_API char KWAsnValueSprintX(const KW_ASNVALUE_T* value, char* dst, int size, unsigned flags);
KW_API char KWAsnValueSprint(const KW_ASNVALUE_T* value, char* dst, int size);
/// Writes the name, the type letter and the value, with an octet string in quotes.
KW_API void KWVarBindSprintX(const KW_VARBIND_T* vb, char* dst, int size, unsigned flags);
KW_API void KWVarBindSprint(const KW_VARBIND_T* vb, char* dst, int size);
/// Reads `text` as the type that `letter` names: `i` INTEGER, `u` Gauge32, `t` TimeTicks, `o` an
/// identifier, `a` IpAddress, `n` NULL, or an OCTET STRING of up to 2048 octets as `s` text, `x`
/// hexadecimal, `d` decimal or `p` an encrypted password. What `value` held is not released.
/// Returns the type, or 0.
KW_API int KWAsnValueScan(char letter, const char* text, KW_ASNVALUE_T* value);

/// What an object offers, and what a community grants.
enum {
  KW_MIBACCESS_INVALID = 0,
  KW_MIBACCESS_NOACCESS = 1,
  KW_MIBACCESS_INDEX = 2,
  KW_MIBACCESS_RONLY = 3,
  KW_MIBACCESS_RWRITE = 4,
  KW_MIBACCESS_RCREATE = 5
};

KW_END_C

#ifdef __cplusplus

/// Returns a varbind to release with KWVarBindFree and KWFree, or null when the value does not
/// parse. A name that does not parse leaves the varbind's name empty.
KW_API KW_VARBIND_T* KWVarBindParse(const char* name, const char* letter, const char* text);

/// Cuts a leading double-quoted part off `text`, in place, and returns what follows it.
/// `*quoted` is that part, or null when `text` does not begin with a quote.
KW_API char* KWExtractQuotedString(char* text, char** quoted);

/// Reads "R", "RO", "RW" or "RC" in any case; anything else is KW_MIBACCESS_NOACCESS.
KW_API int KWParseMibAccess(const char* word);

#endif
