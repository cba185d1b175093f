#include "bench/requests.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "bench/scalars.h"
#include "platform/snmp/decoder.h"
#include "platform/snmp/usm.h"

namespace velmora::bench {

const char kAccessScript[] =
    "community set all public ro\n"
    "user add bench sha password des password\n"
    "vacm add group readers bench usm\n"
    "vacm add view everything .1 included\n"
    "vacm add entry readers usm authPriv everything none none\n";

snmp::ObjectId Scalar(unsigned number) {
  snmp::ObjectId name(kScalarsPrefix);
  name.Append(number);
  name.Append(0);
  return name;
}

snmp::Message Get(const snmp::ObjectId& name) {
  snmp::Message request;
  request.SetVersion(snmp::Version::kV2c);
  request.SetCommunity("public");
  request.SetType(snmp::PduType::kGet);
  request.SetRequestId(123456789);
  request.AddVarBind({name});
  return request;
}

snmp::Message GetBulk(const snmp::ObjectId& name) {
  snmp::Message request = Get(name);
  request.SetType(snmp::PduType::kGetBulk);
  request.SetBulk(0, kBulkVarBinds);
  return request;
}

snmp::TargetPtr User(const std::string& engine_id) {
  snmp::USMAttributes attributes(snmp::AuthType::kSha, snmp::PrivType::kDes);
  attributes.userName = "bench";
  attributes.SetAuthPass("password");
  attributes.SetPrivPass("password");
  auto user = std::make_shared<snmp::Target>();
  user->SetAttributes(std::move(attributes));
  user->SetEngineId(engine_id);
  user->SetEngineBoots(1);
  user->CalculateKeys();
  return user;
}

snmp::Message SecuredGet(const snmp::ObjectId& name, snmp::TargetPtr user) {
  snmp::Message request = Get(name);
  request.SetVersion(snmp::Version::kV3);
  request.V3().msgId = request.RequestId();
  request.V3().reportable = true;
  request.V3().securityLevel = snmp::SecLevel::kAuthPriv;
  request.SetUser(std::move(user));
  return request;
}

void CheckAnswer(const snmp::Message& request, const std::string& datagram, size_t values) {
  snmp::Message answer;
  const snmp::SecuredParts parts = snmp::DecodeMessage(kwrt::AsBytes(datagram), answer);
  if (request.User()) {
    std::vector<uint8_t> plaintext;
    snmp::Authenticate(answer, parts, request.User());
    snmp::DecryptPdu(answer, parts, *request.User(), plaintext);
  }
  const auto has_value = [](const snmp::VarBind& vb) { return !vb.value.IsException(); };
  if (answer.Type() != snmp::PduType::kResponse || answer.Error() != snmp::ErrorStatus::kNoError ||
      std::cmp_not_equal(std::ranges::count_if(answer.VarBinds(), has_value), values)) {
    std::string text;
    answer.Print(true, text);
    throw std::runtime_error("unexpected answer: " + text);
  }
}

}  // namespace velmora::bench
