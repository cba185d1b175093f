#include <gtest/gtest.h>

#include "foundation/objid.h"
#include "foundation/query_context.h"
#include "foundation/records.h"
#include "foundation/translator.h"
#include "tests/platform/snmp/fixtures.h"

namespace snmp::testing {
namespace {

using velmora::CSnmpContext;
using velmora::Translator;
using enum AsnType;

TEST(Translator, CarriesEveryTypeBothWaysThroughOneRecord) {
  const AsnValue values[] = {AsnValue(-7),
                             {kOctetString, OctetString("a\0b", 3)},
                             AsnValue(kOctetString),
                             {kBitString, BitString("\x80")},
                             AsnValue(vok::IpAddr("10.0.0.1")),
                             AsnValue(ObjectId{0, 0}),
                             {kCounter32, UINT32_MAX},
                             {kGauge32, 2},
                             {kTimeTicks, 3},
                             AsnValue(),
                             AsnValue(kNoSuchInstance),
                             {kCounter64, 0x100000005}};
  velmora::ScopedVarBind record;
  VarBind back;
  for (const AsnValue& value : values) {
    const VarBind varbind{kSysDescr, value};
    Translator::TranslateVarBind(record, varbind);
    EXPECT_EQ(record.value.type, static_cast<int>(value.Type()));
    Translator::TranslateVarBind(back, record);
    EXPECT_EQ(back, varbind) << record.value.type;
  }
  EXPECT_EQ(velmora::ToText(velmora::Arcs(record.oid)), ".1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(record.value.value.counter64.high, 1u);
  EXPECT_EQ(record.value.value.counter64.low, 5u);
}

TEST(Translator, SendsAnIdentifierWithoutArcsAsZeroZero) {
  velmora::ScopedVarBind record;
  KWVarBindSetType(&record, KW_ASN_OBJID);
  VarBind varbind{kSysDescr};
  Translator::TranslateVarBind(varbind, record);
  EXPECT_EQ(varbind, (VarBind{{}, AsnValue(ObjectId{0, 0})}));
}

TEST(QueryContext, DescribesTheRequest) {
  Message v2 = MakeMessage(Version::kV2c, PduType::kGet);
  v2.SetSource(kManager);
  const CSnmpContext by_community(v2);
  EXPECT_EQ(by_community.requestId, 0x12345678);
  EXPECT_STREQ(by_community.community, "public");
  EXPECT_EQ(velmora::Octets(by_community.sourceAddr), Hex("7f000002"));
  EXPECT_EQ(by_community.securityName, nullptr);
  EXPECT_EQ(by_community.securityModel + by_community.securityLevel, 0);

  Message v3 = MakeV3(PduType::kGet, nullptr, SecLevel::kAuthNoPriv);
  v3.SetUserName("ann");
  const CSnmpContext by_user(v3);
  EXPECT_EQ(by_user.community, nullptr);
  EXPECT_STREQ(by_user.securityName, "ann");
  EXPECT_EQ(by_user.contextName, nullptr);
  EXPECT_EQ(by_user.securityModel, 3);
  EXPECT_EQ(by_user.securityLevel, 2);

  EXPECT_EQ(CSnmpContext().sourceAddr.len, 0);
}

TEST(QueryContext, DoesNotCutANameAtANul) {
  Message message = MakeMessage(Version::kV3, PduType::kGet);
  message.SetCommunity({"public\0x", 8});
  message.V3().contextName = {"\0", 1};
  const CSnmpContext context(message);
  EXPECT_STREQ(context.community, "public\\x00x");
  EXPECT_STREQ(context.contextName, "\\x00");
}

}  // namespace
}  // namespace snmp::testing
