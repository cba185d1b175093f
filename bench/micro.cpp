// The steps of a request, each on its own and without the network.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <velmora/master_agent.h>
#include <velmora/mib.h>
#include <velmora/vacm.h>

#include "bench/requests.h"
#include "bench/scalars.h"
#include "foundation/records.h"
#include "platform/snmp/decoder.h"
#include "platform/snmp/usm.h"
#include "tests/support/agent.h"

namespace velmora::bench {
namespace {

snmp::Message SecuredRequest() { return SecuredGet(Scalar(1), User("an engine")); }

snmp::Message BulkResponse() {
  snmp::Message response = Get(Scalar(1));
  response.SetType(snmp::PduType::kResponse);
  response.VarBinds().assign(kBulkVarBinds,
                             {Scalar(1), snmp::AsnValue(snmp::AsnType::kCounter32, 1234)});
  return response;
}

void Encode(benchmark::State& state, const snmp::Message& message) {
  while (state.KeepRunning()) benchmark::DoNotOptimize(message.Encode());
}
BENCHMARK_CAPTURE(Encode, get, Get(Scalar(1)));
BENCHMARK_CAPTURE(Encode, bulk_response, BulkResponse());
BENCHMARK_CAPTURE(Encode, auth_priv_get, SecuredRequest());

void Decode(benchmark::State& state, const snmp::Message& request) {
  const std::string datagram = request.Encode();
  std::vector<uint8_t> plaintext;
  while (state.KeepRunning()) {
    snmp::Message message;
    const snmp::SecuredParts parts = snmp::DecodeMessage(kwrt::AsBytes(datagram), message);
    if (!request.User()) continue;
    snmp::Authenticate(message, parts, request.User());
    snmp::DecryptPdu(message, parts, *request.User(), plaintext);
  }
}
BENCHMARK_CAPTURE(Decode, get, Get(Scalar(1)));
BENCHMARK_CAPTURE(Decode, auth_priv_get, SecuredRequest());

void AccessDecision(benchmark::State& state) {
  testing::Agent agent;
  agent.Write("agent.cfg", kAccessScript);
  agent.Start();
  std::string user = "bench";
  const KW_QUERY_CONTEXT_T context = {.securityName = user.data(),
                                      .securityModel = static_cast<int>(snmp::SecModel::kUsm),
                                      .securityLevel = static_cast<int>(snmp::SecLevel::kAuthPriv)};
  const snmp::ObjectId name = Scalar(1);
  while (state.KeepRunning()) {
    if (vacm::AccessAllowed(context, vacm::kRead, name) != vacm::kAccessAllowed) {
      return state.SkipWithError("refused");
    }
  }
}
BENCHMARK(AccessDecision);

void InternalGet(benchmark::State& state) {
  const auto objects = static_cast<unsigned>(state.range());
  const KW_MIB_GET_T get = [](KW_VARBIND_T*, KW_QUERY_CONTEXT_T*, const SMibVarReg*) { return 1; };
  const KW_MIB_GETNEXT_T get_next = [](KW_VARBIND_T*, KW_QUERY_CONTEXT_T*) { return 0; };
  std::vector<std::string> names(objects);
  std::vector<SMibVarReg> table(
      objects, {nullptr, KW_ASN_COUNTER32, KW_MIBACCESS_RONLY, 0, 0, 0, 0, get, get_next});
  for (unsigned i = 0; i < objects; ++i) table[i].oid = (names[i] = std::to_string(i)).c_str();

  testing::Agent agent;
  agent.Start();
  const MibLock lock;
  KWMibModuleRegister(kScalarsPrefix, table.data(), objects, nullptr, "scalars", nullptr);
  ScopedVarBind vb;
  const snmp::ObjectId first = Scalar(0);
  KWObjidSet(&vb.oid, first.Data(), first.Length());
  unsigned& number = vb.oid.ids[vb.oid.len - 2];
  while (state.KeepRunning()) {
    constexpr unsigned kPrimeStride = 7919;
    number = (number + kPrimeStride) % objects;
    KWMibGet(&vb);
  }
  if (vb.value.type != KW_ASN_COUNTER32) state.SkipWithError("no value");
}
BENCHMARK(InternalGet)->Arg(100)->Arg(100'000);

}  // namespace
}  // namespace velmora::bench
