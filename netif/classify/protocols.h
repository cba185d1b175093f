// The protocols that have a classifier: their numbers, and their wildcard entries (RFC 2895).
#pragma once

#include <cstdint>

#include "netif/directory/entry.h"

namespace velmora {

inline constexpr uint32_t ETHER_IDP = 0x0600;
inline constexpr uint32_t ETHER_IP = 0x0800;
inline constexpr uint32_t ETHER_VINES = 0x0BAD;
inline constexpr uint32_t ETHER_IPX = 0x8137;
inline constexpr uint32_t WGASSIGNED_IPX = 1;

inline constexpr uint32_t kSapIp = 0x06;
inline constexpr uint32_t kSapSnap = 0xAA;
inline constexpr uint32_t kSapIpx = 0xE0;
inline constexpr uint32_t kSapNetBios = 0xF0;

inline constexpr uint32_t kIpTcp = 6;
inline constexpr uint32_t kIpUdp = 17;
inline constexpr uint32_t RPC_PORT = 111;

inline constexpr uint32_t kVinesIpc = 1;
inline constexpr uint32_t kVinesSpp = 2;

inline constexpr uint32_t kAnyEther2 = PDIR_WILDCARD_FLAG | 1;
inline constexpr uint32_t kAnyLlc = PDIR_WILDCARD_FLAG | 2;
inline constexpr uint32_t kAnySnap = PDIR_WILDCARD_FLAG | 3;
inline constexpr uint32_t kAnyVsnap = PDIR_WILDCARD_FLAG | 4;
inline constexpr uint32_t kWgAssigned = 5;

inline constexpr int IP_ADDRESSLEN = 4;
inline constexpr int IPX_ADDRESSLEN = 10;
inline constexpr int VIP_ADDRESSLEN = 6;

// The third field is the number that filters match in a wildcard path. For wgAssigned, IDP, SPP and
// NetBIOS it is not the last layer of the identifier.
// clang-format off
inline constexpr WildcardTemplate
    m_pd_ether     {"ether2",     {kAnyEther2},  kAnyEther2, PDIR_PTYPE_BASE},
    m_pd_llc       {"llc",        {kAnyLlc},     kAnyLlc,    PDIR_PTYPE_BASE},
    m_pd_snap_wc   {"snap",       {kAnySnap},    kAnySnap,   PDIR_PTYPE_BASE},
    m_pd_vsnap_wc  {"vsnap",      {kAnyVsnap},   kAnyVsnap,  PDIR_PTYPE_BASE},
    m_pd_wgassigned{"wgAssigned", {kWgAssigned}, 1,          PDIR_PTYPE_BASE, 0},

    m_pd_ip {"wildcard.ip",    {kAnyEther2, ETHER_IP},    ETHER_IP,    PDIR_PTYPE_NETWORK,
             PDIR_TYPE_EXTENSIBLE, IP_ADDRESSLEN},
    m_pd_ipx{"wildcard.ipx",   {kAnyEther2, ETHER_IPX},   ETHER_IPX,   PDIR_PTYPE_NETWORK,
             PDIR_TYPE_EXTENSIBLE, IPX_ADDRESSLEN},
    m_pd_idp{"wildcard.idp",   {kAnyEther2, ETHER_IDP},   1,           PDIR_PTYPE_NETWORK,
             PDIR_TYPE_EXTENSIBLE, IPX_ADDRESSLEN},
    m_pd_vip{"wildcard.vines", {kAnyEther2, ETHER_VINES}, ETHER_VINES, PDIR_PTYPE_NETWORK,
             PDIR_TYPE_EXTENSIBLE, VIP_ADDRESSLEN},

    m_pd_tcp{"wildcard.ip.tcp",     {kAnyEther2, ETHER_IP, kIpTcp},       kIpTcp,
             PDIR_PTYPE_TRANSPORT},
    m_pd_udp{"wildcard.ip.udp",     {kAnyEther2, ETHER_IP, kIpUdp},       kIpUdp,
             PDIR_PTYPE_TRANSPORT},
    m_pd_ipc{"wildcard.vines.vipc", {kAnyEther2, ETHER_VINES, kVinesIpc}, 1,
             PDIR_PTYPE_TRANSPORT},
    m_pd_spp{"wildcard.vines.vspp", {kAnyEther2, ETHER_VINES, kVinesSpp}, 6,
             PDIR_PTYPE_TRANSPORT},

    m_pd_rpc_tcp{"wildcard.ip.tcp.sunrpc", {kAnyEther2, ETHER_IP, kIpTcp, RPC_PORT}, RPC_PORT,
                 PDIR_PTYPE_TRANSPORT},
    m_pd_rpc_udp{"wildcard.ip.udp.sunrpc", {kAnyEther2, ETHER_IP, kIpUdp, RPC_PORT}, RPC_PORT,
                 PDIR_PTYPE_TRANSPORT},

    m_pd_netbios{"wildcard.netbios", {kAnyLlc, kSapNetBios}, 1, PDIR_PTYPE_ABOVE_BASE};
// clang-format on

}  // namespace velmora
