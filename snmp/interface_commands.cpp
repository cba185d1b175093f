/*
 * Carries out the bind, unbind and list commands. Bind and unbind turn two words into an endpoint
 * and ask the current engine to open or close it; list walks the host's network interfaces and
 * asks the engine for the ports bound on each address. The handlers use engine operations that
 * need the MIB lock and do not take it themselves, so it must be held when they run.
 */
#include "snmp/interface_commands.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <velmora/address.h>
#include <velmora/console.h>
#include <velmora/master_agent.h>
#include <velmora/netif.h>

#include "snmp/engine.h"

namespace velmora {
namespace {

constexpr long kHighestPort = 65534;
constexpr size_t kNameColumn = 22;

// An address and a port; complains when they are not that.
std::optional<vok::IpEndpoint> ParseEndpoint(const Words& words, long lowest_port) {
  // A wrong number of words fails without a message; a bad value prints one below.
  if (words.size() != 2) return std::nullopt;
  const vok::IpAddr address(words[0]);
  const long port = std::strtol(words[1].c_str(), nullptr, 10);
  // The range is tested on the long, before the cast to 16 bits could wrap: 65537 would become
  // port 1.
  if (!address.IsValid() || port < lowest_port || port > kHighestPort) {
    KWConsolePrint("Address or port invalid\n");
    return std::nullopt;
  }
  return vok::IpEndpoint{address, static_cast<uint16_t>(port)};
}

bool CommandInterfaceBind(const Words& words) {
  const auto endpoint = ParseEndpoint(words, 1);
  if (!endpoint) return false;
  CSnmpSys* engine = master->GetSnmpSys();
  if (engine && engine->AddSocket(*endpoint)) return true;
  KWConsolePrint("Could not bind to interface\n");
  return false;
}

bool CommandInterfaceUnbind(const Words& words) {
  const auto endpoint = ParseEndpoint(words, 0);
  if (!endpoint) return false;
  CSnmpSys* engine = master->GetSnmpSys();
  if (engine && engine->RemoveSocket(*endpoint)) return true;
  KWConsolePrint("Error in removing binding %s:%i\n", endpoint->address.ToChar().c_str(),
                 endpoint->port);
  return false;
}

std::string PortsBoundOn(const vok::IpAddr& address) {
  std::string ports;
  // Without an engine the string stays empty, which reads the same as no port bound.
  if (const CSnmpSys* engine = master->GetSnmpSys()) engine->FindPorts(address, ports);
  return ports;
}

int PrintInterfaceBinding(KW_NETIF_INFO_T* info, void*) {
  // The size of the literal includes its terminating null, so the longest dotted address fits
  // exactly: 15 characters and the null.
  char dotted[sizeof "255.255.255.255"];
  KWOctetStringSprintIp(&info->ipAddr, dotted, sizeof dotted);
  const vok::IpAddr address(dotted);
  if (!address.IsValid() || address == vok::IPADDRANY) return 1;

  std::string name = info->descr;
  // A name of 30 characters keeps its first 20 and gets two dots, 22 in all; one of exactly 22
  // stays whole.
  if (name.size() > kNameColumn) name.replace(kNameColumn - 2, std::string::npos, "..");
  KWConsolePrint("     %-22s  %-16s %-5u  %s\n", name.c_str(), dotted, info->ifIndex,
                 PortsBoundOn(address).c_str());
  return 1;
}

bool CommandInterfaceList(const Words&) {
  KWConsolePrint("\n\n     NAME                    ADDRESS          INDEX  PORTS BOUND\n");
  KWConsolePrint("     ----                    -------          -----  -----------\n");
  KWNetifForEachIf(PrintInterfaceBinding, nullptr);
  KWConsolePrint("\n");
  // The rows above leave out the wildcard address, so a binding on it has to be looked up
  // separately.
  if (!PortsBoundOn(vok::IPADDRANY).empty()) {
    KWConsolePrint("Agent is currently bound to all interfaces on host.\n");
  }
  KWConsolePrint("\n");
  return true;
}

}  // namespace

std::vector<Command> InterfaceCommands() {
  return {
      {"interface", "Interface binding/list commands."},
      {"interface bind", "Binds the agent to an interface (via its IP address).",
       "interface bind <interface ip address> <port>\n"
       "specify the IP address of the interface to bind the agent to that interface",
       CommandInterfaceBind},
      {"interface unbind",
       "Unbinds the agent from an interface. If no interfaces are bound, the agent will default to "
       "all interfaces.",
       "interface unbind <interface ip address> <port>", CommandInterfaceUnbind},
      {"interface list", "List all interfaces and present bindings.", nullptr,
       CommandInterfaceList},
  };
}

}  // namespace velmora
