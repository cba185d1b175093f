/// The protocol directory (RFC 2021, RFC 2895): every protocol that frames are classified into.
///
/// Call these functions with the MIB lock held, as it is in every callback. An entry stays readable
/// until the boot cycle ends, even once it has been deleted.
#pragma once

#include <velmora/export.h>
#include <velmora/values.h>

#ifdef __cplusplus
#include <cstdio>
class CProtocolDir;
#else
typedef struct CProtocolDir CProtocolDir;
#endif

KW_BEGIN_C

/// The bits of protocolDirType.
enum { PDIR_TYPE_EXTENSIBLE = 0x80, PDIR_TYPE_ADDRESS_RECOGNITION = 0x40 };

/// The bits of a parameter octet.
enum { PDIR_PARAM_COUNTS_FRAGMENTS = 1, PDIR_PARAM_TRACKS_SESSIONS = 2 };

enum { PDIR_CFG_NOT_SUPPORTED = 1, PDIR_CFG_SUPPORTED_OFF = 2, PDIR_CFG_SUPPORTED_ON = 3 };

enum { PDIR_STATUS_ACTIVE = 1, PDIR_STATUS_NOT_IN_SERVICE = 2, PDIR_STATUS_DESTROYED = 6 };

/// Where in a protocol stack an entry stands.
typedef int PDIR_PTYPE_T;
enum {
  PDIR_PTYPE_BASE = 1,
  PDIR_PTYPE_ABOVE_BASE = 2,  ///< Directly above a link layer, and no network layer.
  PDIR_PTYPE_OTHER = 3,       ///< Further above such a protocol.
  PDIR_PTYPE_NETWORK = 4,
  PDIR_PTYPE_NETWORK_ALT = 5,  ///< Counts as PDIR_PTYPE_NETWORK.
  PDIR_PTYPE_TRANSPORT = 6,    ///< Directly above a network layer.
  PDIR_PTYPE_APPLICATION = 7
};

/// Set in the protocol number of the base layer of a wildcard path.
#define PDIR_WILDCARD_FLAG 0x01000000u
/// The `nlIndex` of an entry that lies in no network-layer group.
#define PDIR_NO_GROUP 0xFFFFFFFFu

/// One protocol. Each is listed once for every encapsulation (ether2.ip, snap.ip) and once in the
/// wildcard form that they share (wildcard.ip). Change an entry only through the functions below.
typedef struct PDIR_ENTRY_T {
  /// The row's index, 5 * `layers` + 2 octets: the length of the identifier, the identifier with
  /// four octets for each layer, the number of layers, and a parameter octet for each.
  unsigned char* id;
  int localIndex;  ///< From 1.
  char* descr;
  unsigned char type;    ///< PDIR_TYPE_ bits.
  int addressMapConfig;  ///< A PDIR_CFG_ value, like the next two.
  int hostConfig;
  int matrixConfig;
  char* owner;
  signed char status;  ///< A PDIR_STATUS_ value.
  char* shortName;
  unsigned protocol;  ///< The number that stands for this layer in a packet's path.
  int layers;
  int addrLen;       ///< The length of a network-layer protocol's addresses; otherwise 0.
  unsigned nlIndex;  ///< The group of the network layer that the entry is, or lies above.
  int alIndex;       ///< Its place among those above that layer; otherwise -1.
  PDIR_PTYPE_T ptype;
  unsigned char leaf;             ///< 1 when it comes from pdir.cfg or KWPDirCreateProto.
  struct PDIR_ENTRY_T* parent;    ///< Null for a base layer.
  struct PDIR_ENTRY_T* wildcard;  ///< Null when this is the wildcard form.
  unsigned char preInit;          ///< 1 when it was there as the boot cycle began.
  unsigned char builtin;
  unsigned char portMapped;  ///< 1 for an RPC program that a port has been mapped to.
} PDIR_ENTRY_T;

KW_API CProtocolDir* KWPDirGetTable(void);
/// Counts hidden entries too.
KW_API int KWPDirGetProtoCount(void);
KW_API int KWPDirGetNlCount(void);
KW_API int KWPDirGetHighestIndex(void);

/// No lookup finds a deleted entry. Nor does any find the encapsulations of a protocol above the
/// base layer, unless `ProtocolDirMode` is "encaps".
KW_API PDIR_ENTRY_T* KWPDirFindProto(int localIndex);
KW_API PDIR_ENTRY_T* KWPDirFindNetProto(unsigned nlIndex);
/// The first network layer whose local index is at least `localIndex`.
KW_API PDIR_ENTRY_T* KWPDirFindFirstNetProto(int localIndex);
KW_API PDIR_ENTRY_T* KWPDirFindAppProto(unsigned nlIndex, int alIndex);
/// The group's first entry from `localIndex` on, which must be an index that was given out.
KW_API PDIR_ENTRY_T* KWPDirFindNextAppProto(unsigned nlIndex, int localIndex);

/// The text after the last dot also becomes the short name.
KW_API int KWPDirSetDescr(PDIR_ENTRY_T* entry, const char* text);
KW_API int KWPDirSetOwner(PDIR_ENTRY_T* entry, const char* text);
/// These three refuse a change from or to PDIR_CFG_NOT_SUPPORTED, and return 0.
KW_API int KWPDirSetAddressMapCfg(PDIR_ENTRY_T* entry, int value);
KW_API int KWPDirSetHostCfg(PDIR_ENTRY_T* entry, int value);
KW_API int KWPDirSetMatrixCfg(PDIR_ENTRY_T* entry, int value);
KW_API int KWPDirActivate(PDIR_ENTRY_T* entry);
KW_API int KWPDirDeactivate(PDIR_ENTRY_T* entry);

/// Adds a leaf protocol under every encapsulation of its parent. `arcs` are a row's index, in
/// wildcard form or not. Returns the entry of that form, or null when the index is malformed or
/// nothing is classified above the parent.
KW_API PDIR_ENTRY_T* KWPDirCreateProto(const unsigned* arcs, int count);
/// Removes a leaf from every encapsulation. Its wildcard entry stays, in pdir.cfg too.
KW_API int KWPDirRemoveProto(const unsigned char* id, int length);
/// Destroys the entry, and does KWPDirRemoveProto for it. Returns 1 when it was a wildcard or
/// base-layer entry.
KW_API int KWPDirDelete(PDIR_ENTRY_T* entry);

typedef int PDIR_USER_CHANGE_T;
enum {
  PDIR_USER_ADDED = 0,    ///< Added or activated.
  PDIR_USER_REMOVED = 1,  ///< Deactivated or deleted.
  PDIR_USER_CONFIGURED = 2
};

typedef void (*PDIR_USER_CALLBACK_T)(PDIR_USER_CHANGE_T change, PDIR_ENTRY_T* entry, void* context);

/// Has `callback` told of changes until the boot cycle ends or the calling module is unloaded.
/// Returns the user's handle, or 0 when `callback` is null.
KW_API int KWPDirRegisterUser(PDIR_USER_CALLBACK_T callback, void* context);
KW_API int KWPDirDeregisterUser(int handle);

/// The name that pdesc.cfg gives to exactly this range of ports, or else a text that says why there
/// is none. Valid as long as the agent object, and needs no lock.
KW_API const char* KWGetProtocolDesc(int low, int high);

KW_END_C

#ifdef __cplusplus

/// A KW_OCTETSTRING_T that owns its octets, in lexicographic order.
class COctetString : public KW_OCTETSTRING_T {
 public:
  COctetString() : KW_OCTETSTRING_T{} { KWOctetStringInit(this); }
  COctetString(const unsigned char* octets, int length) : COctetString() { Set(octets, length); }
  COctetString(const COctetString& other) : COctetString(other.data, other.len) {}
  ~COctetString() { KWOctetStringFree(this); }

  COctetString& operator=(const KW_OCTETSTRING_T& other) {
    Set(other.data, other.len);
    return *this;
  }
  COctetString& operator=(const COctetString& other) {
    if (this != &other) Set(other.data, other.len);
    return *this;
  }

  void Set(const unsigned char* octets, int length) { KWOctetStringSetN(this, octets, length); }
  /// Takes the arcs up to the first above 255. Returns 0, or minus the number left out.
  int Set(const unsigned* arcs, int count) {
    int made = count;
    Realloc(count);
    KWObjidToUChar(arcs, data, &made);
    Realloc(made);
    return made - count;
  }
  void Realloc(int length) { KWOctetStringRealloc(this, static_cast<unsigned>(length)); }

  /// Writes "01 ab ff", cut to what fits in 256 characters.
  void Printf(FILE* stream) const {
    char text[256];
    KWOctetStringSprintHexN(this, text, sizeof text);
    std::fputs(text, stream);
  }

  bool operator<(const COctetString& other) const { return KWOctetStringCompare(this, &other) < 0; }
  bool operator==(const COctetString& other) const {
    return KWOctetStringCompare(this, &other) == 0;
  }
  unsigned char& operator[](int position) { return data[position]; }
  unsigned char operator[](int position) const { return data[position]; }
};

/// The directory of one boot cycle, in the order of protocolDirTable. A key is an entry's `id`.
class KW_API CProtocolDir {
 public:
  static CProtocolDir* GetInstance() { return KWPDirGetTable(); }

  virtual PDIR_ENTRY_T* First() = 0;
  virtual PDIR_ENTRY_T* Find(const COctetString& key) = 0;
  virtual PDIR_ENTRY_T* LowerBound(const COctetString& key) = 0;
  virtual PDIR_ENTRY_T* UpperBound(const COctetString& key) = 0;

  /// Shows or hides the encapsulations, as `ProtocolDirMode` does at the start of a cycle.
  virtual bool ShowEncaps(bool show) = 0;
  /// Lists an entry, which stays the caller's. False when its `id` is taken.
  virtual bool Register(PDIR_ENTRY_T& entry) = 0;
  /// Destroys the row and tells the users. True when it was a wildcard or base-layer entry.
  virtual bool Deregister(PDIR_ENTRY_T& entry) = 0;
  /// Writes every entry, hidden or not, to a file or, for null, to the standard output.
  virtual void PrintPDirList(const char* path) = 0;

 protected:
  ~CProtocolDir() = default;
};

#endif
