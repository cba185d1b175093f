#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include <velmora/address.h>

namespace snmp {
class Dispatcher;
class SnmpStats;
class Watch;
}  // namespace snmp

namespace velmora {

class AgentRequestor;
class AgentUSM;
class CConsoleWatch;
class CIniFile;
class CMib;
class CSecurity;
class CSnmpConsole;
class CSnmpMux;
class CSnmpTracer;
class CTrapRouter;
class CTrapTable;
class INotifyTable;
class ITrapRouter;
class ITrapTable;
struct TrapData;

enum trace_t { TRACE_OFF, TRACE_CONSOLE, TRACE_FILE };

/// The SNMP engine of one boot cycle. Its operations, construction and destruction included, need
/// the MIB lock unless they say otherwise.
class CSnmpSys {
 public:
  CSnmpSys();
  /// An engine that was started must have been stopped.
  ~CSnmpSys();
  CSnmpSys(const CSnmpSys&) = delete;
  CSnmpSys& operator=(const CSnmpSys&) = delete;

  /// Builds every part and binds `port` on all interfaces; port 0 stands for `UdpPort`. After a
  /// failure the engine is only good for destruction.
  bool Init(CIniFile& settings, uint16_t port, bool no_udp);
  /// Begins to answer requests. With or without the MIB lock.
  void Start();
  /// Waits for the request in progress, so the caller must not hold the MIB lock.
  void Stop();

  /// The first binding replaces the one on all interfaces, which comes back when the last goes.
  bool AddSocket(const vok::IpEndpoint& endpoint);
  bool RemoveSocket(const vok::IpEndpoint& endpoint);
  /// Appends each port that is bound on `address`, and a blank. True when `ports` is not empty.
  bool FindPorts(const vok::IpAddr& address, std::string& ports) const;

  /// False when told to switch off a tracer that never ran.
  bool SetTrace(bool on, bool to_file);
  trace_t Tracing() const;

  /// The script lines that go before the modules load, and those that go after.
  void SaveDefaultConfig(CIniFile& settings, FILE* script) const;
  void SaveConfig(CIniFile& settings, FILE* script) const;

  /// Null until Init has got that far.
  CMib* Mib() const { return mib_.get(); }
  CSnmpConsole* GetSnmpConsole() const { return internal_requests_.get(); }

  // The rest needs no lock, only an engine that stays: see EngineLease.

  void SetTraps(bool enabled) { traps_enabled_ = enabled; }
  /// To the targets of the notify entry `name`, or for null to every target.
  bool SendTrap(TrapData& notification, const char* name);
  bool BroadcastTrap(TrapData& notification);

  ITrapTable* TrapTable() const;
  ITrapRouter* TrapRouter() const;
  INotifyTable* NotifyTable() const;
  static snmp::SnmpStats& Stats();

 private:
  void ChoosePort(const CIniFile& settings, uint16_t port, bool no_udp);
  bool Assemble(const std::string& user_file);
  bool OpenEndpoint(const vok::IpEndpoint& endpoint);
  bool OpenAnyEndpoint();
  void RefreshAgentAddress();
  static void AddWatch(snmp::Watch& watch);
  static void RemoveWatch(snmp::Watch& watch);
  void RemoveWatches();
  void Free();

  std::atomic<bool> traps_enabled_ = true;
  std::atomic<uint32_t> last_address_refresh_ = 0;
  bool tracing_ = false;
  bool no_udp_ = false;
  vok::IpEndpoint any_endpoint_;
  /// Exactly the endpoints that are open.
  std::set<vok::IpEndpoint> endpoints_;

  std::unique_ptr<CSnmpMux> mux_;
  std::unique_ptr<AgentRequestor> requestor_;
  std::unique_ptr<AgentUSM> usm_;
  std::unique_ptr<CMib> mib_;
  std::unique_ptr<CSecurity> allowed_hosts_;
  std::unique_ptr<snmp::Dispatcher> dispatcher_;
  std::unique_ptr<CSnmpConsole> internal_requests_;
  std::unique_ptr<CConsoleWatch> console_watch_;
  std::unique_ptr<CTrapTable> trap_table_;
  std::unique_ptr<CTrapRouter> trap_router_;
  std::unique_ptr<CSnmpTracer> tracer_;
};

/// Registers the `snmp`, `interface` and `trapdest` commands of a boot cycle, and removes them.
/// Both need the MIB lock and an engine.
void SnmpApiInit();
void SnmpApiClose();

}  // namespace velmora
