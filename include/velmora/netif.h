/// The host's network interfaces, and the frames that arrive on them.
///
/// The table of interfaces is filled before a boot cycle loads its modules and emptied after it has
/// unloaded them. The functions that change anything take the MIB lock; the others take no lock.
#pragma once

#include <velmora/export.h>
#include <velmora/protocol_dir.h>
#include <velmora/values.h>

KW_BEGIN_C

// Interfaces

#define KW_NETIF_MAXADDRS 8

/// The ifType values (IANAifType-MIB) whose frames are classified.
enum { NETIF_TYPE_ETHERNET = 6, NETIF_TYPE_ISO88023 = 7, NETIF_TYPE_TOKEN_RING = 9 };

/// ifAdminStatus and ifOperStatus.
enum { NETIF_STATUS_UP = 1, NETIF_STATUS_DOWN = 2, NETIF_STATUS_TESTING = 3 };

/// In network byte order.
typedef struct KW_NETIF_ADDR_T {
  unsigned addr;
  unsigned mask;
  unsigned bcast;
} KW_NETIF_ADDR_T;

/// An interface as it was when the boot cycle began. The record is the agent's, and valid until
/// the cycle ends.
typedef struct KW_NETIF_INFO_T {
  unsigned ifIndex;
  char* device;
  char* descr;
  int ifType;
  int ifMtu;
  unsigned ifSpeed;  ///< Bits per second, at most 2^32-1.
  unsigned char* physAddr;
  int physAddrLen;
  int ifAdminStatus;
  int ifOperStatus;
  unsigned ifLastChange;
  KW_OCTETSTRING_T ipAddr;  ///< KWNetifRefreshIpInfo renews it, the next two and `addrList`.
  KW_OCTETSTRING_T ipMask;
  KW_OCTETSTRING_T ipBcast;
  int monitored;  ///< Nonzero when it accepts packet clients.
  int addrCount;
  KW_NETIF_ADDR_T addrList[KW_NETIF_MAXADDRS];
  int msIfIndex;         ///< The host's own index of the interface; 0 or less when it has none.
  int position;          ///< In the table, from 0.
  void* lock;            ///< A std::recursive_mutex, held inside the MIB lock while clients run.
  void* spare;           ///< Null.
  unsigned char pseudo;  ///< 1 for the interface that `pktread` replays files on.
} KW_NETIF_INFO_T;

KW_API int KWNetifGetNumIfs(void);
KW_API KW_NETIF_INFO_T* KWNetifGetIfInfo(unsigned ifIndex);
/// Null until KWNetifRefreshIpInfo or KWNetifSetDefaultIf has chosen one.
KW_API KW_NETIF_INFO_T* KWNetifGetDefaultIf(void);
KW_API int KWNetifSetDefaultIf(unsigned ifIndex);
/// Visits the interfaces until `visit` returns 0. Returns its last result, or 0 without any.
KW_API int KWNetifForEachIf(int (*visit)(KW_NETIF_INFO_T* info, void* arg), void* arg);
/// Reads the IPv4 addresses anew, and makes the first interface that has one the default; loopback
/// only when no other has.
KW_API void KWNetifRefreshIpInfo(void);
/// Describes every interface on the console.
KW_API void KWNetifPrintIfInfo(void);
/// The agent transmits no frames: the result is always 0.
KW_API int KWNetifSendFrame(unsigned ifIndex, const unsigned char* frame, unsigned length);

/// Between the agent's interface indexes and those of ifTable, which are the same.
KW_API unsigned KWNetifEncodeIndex(unsigned index);
KW_API unsigned KWNetifDecodeIndex(unsigned index);
/// The index in an instance of ifIndex, as RMON names a data source; 0 for any other identifier.
KW_API unsigned KWNetifOidToIndex(const KW_OBJID_T* oid);
/// Copy an identifier, and convert the index when it is an instance of ifIndex.
KW_API void KWNetifEncodeOid(const KW_OBJID_T* src, KW_OBJID_T* dst);
KW_API void KWNetifDecodeOid(const KW_OBJID_T* src, KW_OBJID_T* dst);

/// What NetifGetDevInfo is asked, and what it answers.
typedef struct interface_t {
  char name[256];
  unsigned char physAddr[6];  ///< Zeros when there is none.
  unsigned char reserved[30];
  unsigned speed;  ///< Bits per second, at most 2^32-1; ten million when the device doesn't say.
  unsigned mtu;
  unsigned short flags;  ///< The IFF_ flags of <net/if.h>.
} interface_t;

// Receive modes

/// Which frames a capture takes. A capture keeps the mode that it started in.
typedef int PCAP_FILTER_ENUM_T;
enum {
  NETIF_MODE_PROMISCUOUS = 1,  ///< All that the interface sees.
  NETIF_MODE_LOCAL = 2,        ///< Those from and to this host, broadcast and multicast included.
  NETIF_MODE_DIRECTED = 3,     ///< Those addressed to the interface itself.
  NETIF_IP_MODE_ALL = 4        ///< No receive mode; see KWSetIpMode.
};

/// Takes every network layer but IP out of service in the protocol directory and sets the receive
/// mode; NETIF_IP_MODE_ALL puts them all back. Returns `mode`.
KW_API int KWSetIpMode(int mode);
KW_API int KWGetIpMode(void);

// Frames

#define KW_PACKET_MAXLAYERS 16
#define KW_PACKET_MAXADDRLEN 16

enum { NETIF_ADDR_UNICAST = 1, NETIF_ADDR_BROADCAST = 2, NETIF_ADDR_MULTICAST = 4 };

/// A classified frame. The record, `data` and `protocols` are valid during the callback only.
/// Element i of `protocols`, `offsets` and `entries` describes layer i, the outermost first.
typedef struct KW_PACKET_T {
  KW_NETIF_INFO_T* info;
  const unsigned char* data;  ///< From the link-layer header on; it may have any alignment.
  unsigned wireLen;           ///< With the frame's trailer on Ethernet and token ring.
  unsigned capLen;            ///< The octets at `data`.
  unsigned* protocols;
  unsigned layers;
  /// Where each header starts: at most `capLen`, but the header may be cut short or, in a later
  /// fragment, not be there at all.
  unsigned offsets[KW_PACKET_MAXLAYERS];
  unsigned addrClass;  ///< A NETIF_ADDR_ value for the destination, or 0.
  unsigned upTime;
  unsigned msec;    ///< The time of capture in milliseconds, modulo 2^32.
  unsigned macLen;  ///< 0, and the next two null, when there is no whole link-layer header.
  const unsigned char* srcMac;
  const unsigned char* dstMac;
  int nlLayer;  ///< The layer that the network addresses come from; -1 when there are none.
  unsigned netAddrLen;
  unsigned char srcNet[KW_PACKET_MAXADDRLEN];
  unsigned char dstNet[KW_PACKET_MAXADDRLEN];
  PDIR_ENTRY_T* entries[KW_PACKET_MAXLAYERS];
  unsigned char fragment;  ///< 1 for any fragment of an IP datagram.
} KW_PACKET_T;

/// Which form of a frame's path a client is given.
enum {
  NETIF_PATH_VIEW = 1,      ///< Each that the directory shows, so possibly both.
  NETIF_PATH_WILDCARD = 2,  ///< wildcard.ip.tcp
  NETIF_PATH_ENCAPS = 3     ///< ether2.ip.tcp
};

typedef struct KW_NETIF_FILTER_T {
  const unsigned* protocols;  ///< What the path must begin with. Must outlive the client.
  int count;                  ///< 0 for every frame.
  int mode;                   ///< A NETIF_PATH_ value.
} KW_NETIF_FILTER_T;

/// Runs with the MIB lock held, and may register and deregister clients.
typedef void (*KW_NETIF_CALLBACK_T)(KW_PACKET_T* packet, void* arg);

/// Hands `callback` the interface's frames that pass the filter; the first client starts the
/// capture. With `fragments` it also gets the IP fragments of protocols that count them. Returns
/// the id of the client, which belongs to the calling module and goes with it; or 0.
KW_API unsigned KWNetifRegister(unsigned ifIndex, const KW_NETIF_FILTER_T* filter,
                                KW_NETIF_CALLBACK_T callback, void* arg, unsigned char fragments);
/// Once this returns the callback is not running on another thread, and is not called again.
KW_API int KWNetifDeregister(unsigned id);

/// Probes the interface that `device->name` names. Returns 0 when there is none.
KW_API int NetifGetDevInfo(interface_t* device);

KW_END_C
