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
#include "platform/snmp/encoder.h"
#include "platform/snmp/usm.h"
#include "snmp/processors/get_bulk.h"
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

// The agent's part of a GetBulk, from the decoded request to the encoded response, on scalars that
// answer as those of the throughput figures do.
void BulkAnswer(benchmark::State& state) {
  constexpr unsigned kObjects = 100;
  const KW_MIB_GET_T get = [](KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context, const SMibVarReg*) {
    vb->value.value.number = context->object.ids[context->object.len - 1];
    return static_cast<int>(vb->oid.len == context->object.len + 1 &&
                            vb->oid.ids[context->object.len] == 0);
  };
  const KW_MIB_GETNEXT_T get_next = [](KW_VARBIND_T* vb, KW_QUERY_CONTEXT_T* context) {
    if (!context->getNext && vb->oid.len > context->object.len) return 0;
    KWObjidCopy(&vb->oid, &context->object);
    KWObjidRealloc(&vb->oid, vb->oid.len + 1);
    vb->value.value.number = context->object.ids[context->object.len - 1];
    return 1;
  };
  std::vector<std::string> names(kObjects);
  std::vector<SMibVarReg> table(
      kObjects, {nullptr, KW_ASN_COUNTER32, KW_MIBACCESS_RONLY, 0, 0, 0, 0, get, get_next});
  for (unsigned i = 0; i < kObjects; ++i) table[i].oid = (names[i] = std::to_string(i + 1)).c_str();

  testing::Agent agent;
  agent.Write("agent.cfg", "community set default public ro\n");
  agent.Start();
  {
    const MibLock lock;
    KWMibModuleRegister(kScalarsPrefix, table.data(), kObjects, nullptr, "scalars", nullptr);
  }
  snmp::Message request = GetBulk(Scalar(1));
  request.RememberRequest();
  CSnmpGetBulk processor(*mib);
  std::vector<uint8_t> buffer(snmp::Message::MaxMessageSize());
  snmp::VarBindList answer;
  while (state.KeepRunning()) {
    snmp::Message response = request;
    {
      const MibLock lock;
      processor.OnPdu(response);
    }
    benchmark::DoNotOptimize(snmp::EncodeMessage(response, buffer));
    answer = std::move(response.VarBinds());
  }
  if (answer.size() != kBulkVarBinds || answer.back().value.Type() != snmp::AsnType::kCounter32) {
    state.SkipWithError("not every varbind answered");
  }
}
BENCHMARK(BulkAnswer);

}  // namespace
}  // namespace velmora::bench
