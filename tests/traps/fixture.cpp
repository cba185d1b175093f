/*
 * Prepares an agent for the notification tests and sends their notifications. Boot writes the
 * scripts and settings before it starts the agent, since the first notification goes out during
 * the start; Configure adds rows afterwards.
 */
#include "tests/traps/fixture.h"

#include <iomanip>
#include <sstream>

#include <velmora/master_agent.h>
#include <velmora/notify.h>
#include <velmora/traps.h>

#include "foundation/records.h"

namespace velmora::testing {

std::string AddTarget(std::string_view name, uint16_t port, std::string_view param_transport_tags) {
  return "trapdest addtarget " + std::string(name) + " " + At(port) + " " +
         std::string(param_transport_tags) + "\n";
}

void Notifications::Boot(std::string_view script, std::string_view settings) {
  // The defaults outlive an agent, and so would outlive a test that shares its process.
  agent_.Write("agent.cfg",
               "trapdest set retries 3\n"
               "trapdest set timeout 1500\n"
               "trapdest addparam v2 2 2c public noAuthNoPriv\n" +
                   std::string(script) + "\n");
  agent_.Append("init.cfg", settings);
  agent_.Start();
}

// Takes several lines in one string and runs them one by one, so a failure names the line that
// printed something.
void Notifications::Configure(const std::string& lines) {
  std::istringstream stream(lines);
  for (std::string line; std::getline(stream, line);) EXPECT_EQ(Agent::Run(line), "") << line;
}

bool Notifications::Notify(const char* name, const std::string& text) {
  ScopedVarBind varbind;
  KWObjidSetStr(&varbind.oid, kTextOid);
  KWVarBindSetType(&varbind, KW_ASN_OCTETSTRING);
  KWOctetStringSet(&varbind.value.value.string, text.c_str());
  // The list only points at varbind, which therefore has to outlive the call below.
  const KW_VARBINDLIST_T list = {&varbind, 1};
  return KWSendTrap(nullptr, nullptr, TrapData::kEnterpriseSpecific, 7, &list, name) == 1;
}

std::string Notifications::EngineId() {
  std::ostringstream hex;
  hex << "0x" << std::hex << std::setfill('0');
  // The octet is read as unsigned, or 0x80 would print as ffffff80. The width applies to one
  // output only and is set again for each octet.
  for (const unsigned char octet : master->GetEngineId()) hex << std::setw(2) << int{octet};
  return hex.str();
}

}  // namespace velmora::testing
