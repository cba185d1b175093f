/*
 * Drives the SNMP encoder and decoder through exact bytes, error codes and size limits, and covers
 * object ids, key localisation and printing beside them. Small helpers assemble wire elements as
 * hexadecimal text, from a varbind outwards to a whole message, and Hex turns that text into
 * octets for Decoded. The tests compare encodings with tables, decode them again, or hand a call
 * to CodeOf, which turns a thrown Exception into a number to compare. The maximum message size is
 * shared by the whole process, so the test that changes it calls Init afterwards.
 */
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/snmp/encoder.h"
#include "platform/snmp/library.h"
#include "tests/platform/snmp/fixtures.h"

namespace snmp::testing {
namespace {

using enum AsnType;

// Stands in the code column of a table for input that must pass, so one comparison serves both
// outcomes.
constexpr int kAccepted = -1;

// Catches Exception alone: anything else the action throws passes through and fails the test,
// instead of being taken for a code.
template <typename Action>
int CodeOf(Action action) {
  try {
    action();
    return kAccepted;
  } catch (const Exception& exception) {
    return exception.Code();
  }
}

// One element in hexadecimal, with a length of two octets whatever it needs.
std::string Tlv(std::string_view tag, const std::string& contents) {
  // The length counts octets, not digits, hence the pass through Hex, which also drops the spaces:
  // "0500" gives 30 820002 0500 under tag 30. Four digits hold contents of up to 65535 octets.
  return std::string(tag) + kwrt::Format("82%04zx", Hex(contents).size()) + contents;
}

// The version must be a single octet, because its length is fixed at 01; "00" is SNMPv1 and "01"
// SNMPv2c. The community is the one octet 63.
std::string Wrapped(const std::string& pdu, const std::string& version = "01") {
  return Tlv("30", "0201" + version + "0401 63" + pdu);
}

// The varbind is the contents of one pair, name and value; the two inner calls wrap it as that
// pair and as the list around it. The three integers before it are the request id, error status
// and error index.
std::string Pdu(const std::string& varbind, std::string_view tag = "a0") {
  return Tlv(tag, "020101 020100 020100" + Tlv("30", Tlv("30", varbind)));
}

// The name is .1.3, whose two arcs share one octet: 1 * 40 + 3 = 43 = 2b.
std::string WithValue(const std::string& value) { return Wrapped(Pdu("06012b" + value)); }

// Each part has its own parameter, so a test can damage one and leave the others well-formed. The
// defaults give an empty engine id and user, zero boots and time, and a plain scoped PDU with
// empty context fields.
std::string V3(const std::string& global_data,
               const std::string& usm = "0400 020100 020100 0400 0400 0400",
               const std::string& data = Tlv("30", "0400 0400" + Pdu("06012b 0500"))) {
  return Tlv("30", "020103" + Tlv("30", global_data) + Tlv("04", Tlv("30", usm)) + data);
}

std::string Repeat(std::string_view text, int times) {
  std::string result;
  while (times-- > 0) result += text;
  return result;
}

TEST(ObjectId, ReadsOnlyDottedDecimalText) {
  for (const char* text : {"1.3.4294967295", ".1.3.4294967295", "1.3.4294967295."}) {
    EXPECT_EQ(ObjectId(text).Text(), ".1.3.4294967295");
  }
  // Starts with a value, so that the comparison after the refusals shows that a failed Set leaves
  // the old arcs alone.
  ObjectId oid{1, 3};
  for (const char* text : {"", ".", "1..3", "1.3.4294967296", "1.-3", "1.3x", " 1.3"}) {
    EXPECT_FALSE(oid.Set(text)) << text;
  }
  EXPECT_FALSE(oid.Set(Repeat(".1", 129)));
  EXPECT_EQ(oid, (ObjectId{1, 3}));
  EXPECT_TRUE(oid.Set(Repeat(".1", 128)));
}

TEST(ObjectId, KeepsItsArcsAndItsOrderAtEveryLength) {
  ObjectId oid;
  std::vector<uint32_t> model;
  // The lengths go up and down so that stale arcs would show. At 40, arcs 20 to 29 are set to 60
  // to 69; after the cut to 20 and the growth to 30 they must read as zero, as in the vector.
  for (const size_t length : {3, 16, 17, 40, 20, 30, 5, 12, 0, 128, 16}) {
    oid.Resize(length);
    model.resize(length);
    // The copy is moved on before the check, so one comparison covers both the copy and the move
    // at this length.
    ObjectId copy = oid;
    const ObjectId moved = std::move(copy);
    ASSERT_THAT(moved.Arcs(), ::testing::ElementsAreArray(model));
    for (size_t i = 0; i < length; ++i) oid[i] = model[i] = static_cast<uint32_t>(length + i);
  }
  // A prefix sorts before its extensions. The second pair differs in an arc with the top bit set,
  // which must count as large and not as negative, and must outweigh the longer length of the
  // other id.
  EXPECT_LT((ObjectId{1, 3}), (ObjectId{1, 3, 0}));
  EXPECT_GT((ObjectId{1, 0x80000000}), (ObjectId{1, 3, 6}));
}

TEST(Ber, ValuesHaveTheirShortestFormAndComeBack) {
  // A leading 00 keeps a positive number from reading as negative: 128 is 0080, and a full
  // Counter32 takes five octets. The first two arcs merge into one number, as in 2 * 40 + 999 =
  // 1079 = 8 * 128 + 55, hence 88 37. With a second arc of UINT32_MAX that sum is 2^32 + 79, which
  // no longer fits 32 bits.
  const struct {
    AsnValue value;
    std::string bytes;
  } cases[] = {
      {AsnValue(0), "02 01 00"},
      {AsnValue(127), "02 01 7f"},
      {AsnValue(128), "02 02 0080"},
      {AsnValue(-128), "02 01 80"},
      {AsnValue(-129), "02 02 ff7f"},
      {AsnValue(INT32_MIN), "02 04 80000000"},
      {AsnValue(INT32_MAX), "02 04 7fffffff"},
      {{kBitString, BitString("\xa0")}, "03 02 00a0"},
      {AsnValue(kOctetString), "04 00"},
      {{kOctetString, OctetString(std::string(127, 'a'))}, "04 7f" + Repeat("61", 127)},
      {{kOctetString, OctetString(std::string(128, 'a'))}, "04 8180" + Repeat("61", 128)},
      {{kOctetString, OctetString(std::string(256, 'a'))}, "04 820100" + Repeat("61", 256)},
      {AsnValue(), "05 00"},
      {AsnValue(ObjectId{0, 0}), "06 01 00"},
      {AsnValue(ObjectId{2, 999, 3}), "06 03 883703"},  // X.690, 8.19.5.
      {AsnValue(ObjectId{1, 3, 127, 128, UINT32_MAX}), "06 09 2b 7f 8100 8fffffff7f"},
      {AsnValue(ObjectId{2, UINT32_MAX}), "06 05 908080804f"},
      {AsnValue(vok::IpAddr("10.1.2.200")), "40 04 0a0102c8"},
      {{kCounter32, UINT32_MAX}, "41 05 00ffffffff"},
      {{kGauge32, 0}, "42 01 00"},
      {{kTimeTicks, 256}, "43 02 0100"},
      {{kOpaque, OctetString("\x9f\x78")}, "44 02 9f78"},
      {{kCounter64, UINT64_MAX}, "46 09 00ffffffffffffffff"},
      {AsnValue(kNoSuchObject), "80 00"},
      {AsnValue(kNoSuchInstance), "81 00"},
      {AsnValue(kEndOfMibView), "82 00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const VarBindList varbinds = {{{1, 3}, c.value}};
    // In SNMPv2c the value of the last varbind ends the message, so looking at the tail is enough
    // to check its encoding without spelling out the header.
    const std::string encoded = MakeMessage(Version::kV2c, PduType::kResponse, varbinds).Encode();
    EXPECT_TRUE(encoded.ends_with(Hex("06012b" + c.bytes))) << kwrt::ToHex(encoded);
    EXPECT_EQ(Decoded(encoded).VarBinds(), varbinds);
  }
}

// An identifier is written in one pass where the longest arcs would fit, and measured first where
// the buffer is nearly full.
TEST(Ber, IdentifiersComeOutAlikeHoweverFullTheBuffer) {
  // Holds arcs of five, two and one octets, in names as well as in a value, so that the real size
  // is far below what the longest arcs would need.
  const Message message =
      MakeMessage(Version::kV2c, PduType::kResponse,
                  {{{1, 3, 6, 1, 4, 1, UINT32_MAX, 128, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                    AsnValue(ObjectId{2, UINT32_MAX, 127, 16384})},
                   {{2, 999}, AsnValue()}});
  const std::string whole = message.Encode();
  // From an exact fit upwards, so that the buffer gets tight at different places in the message.
  // The result must not depend on the spare room.
  for (size_t spare = 0; spare <= 64; ++spare) {
    SCOPED_TRACE(spare);
    std::vector<uint8_t> buffer(whole.size() + spare);
    EXPECT_EQ(kwrt::AsText(EncodeMessage(message, buffer)), whole);
  }
  std::vector<uint8_t> too_small(whole.size() - 1);
  EXPECT_EQ(CodeOf([&] { EncodeMessage(message, too_small); }), Exception::kBufferOverflow);
}

TEST(Ber, MessagesAreByteExactAndComeBack) {
  const std::string varbinds = "300e 300c 0608 2b06010201010100 0500";
  // The request id is the one MakeMessage sets, and 1c counts 6 + 3 + 3 + 16 = 28 octets.
  const std::string get = "a01c 020412345678 020100 020100" + varbinds;
  // The lengths are written out, so this fits three-letter users and digests of twelve octets
  // only. Flags 05 mean authenticated and reportable; 05dc is the maximum size of 1500, and 07 and
  // 03e8 are kBoots and kTime.
  const auto v3 = [&](const std::string& user, const std::string& digest) {
    return "3073 020103 3010 020412345678 020205dc 040105 020103"
           "042c 302a 040c000000000000000000000002 020107 020203e8 0403" +
           user + "040c" + digest + "0400 302e 040c000000000000000000000002 0400" + get;
  };

  Message bulk = MakeMessage(Version::kV2c, PduType::kGetBulk);
  bulk.SetBulk(1, 200);
  // In a GetBulk the places of error status and index hold the two bulk numbers. The expected
  // bytes still carry 1 and 200, so clearing the error must not overwrite them.
  bulk.SetError(ErrorStatus::kNoError, 0);
  Message response = MakeMessage(Version::kV2c, PduType::kResponse);
  response.SetError(ErrorStatus::kNotWritable, 1);
  Message trap = MakeMessage(Version::kV1, PduType::kNone);
  trap.InitV1Trap({{1, 3, 6}, vok::IpAddr("10.0.0.1"), 6, 55, 300}, {{kSysDescr}});
  Message inform = MakeMessage(Version::kV1, PduType::kNone);
  // Replaces the version and type given above. The expected bytes show two varbinds put before the
  // caller's own: the uptime, here 5, and the notification's id, here .1.3.6.
  inform.InitNotification(Version::kV2c, PduType::kInform, {1, 3, 6}, 5, {{{1, 3}}});
  // Set after InitNotification, so that the id in the expected bytes is a known one.
  inform.SetRequestId(1);
  const Users users;

  const struct {
    Message message;
    std::string bytes;
  } cases[] = {
      {MakeMessage(Version::kV1, PduType::kGet), "3029 020100 04067075626c6963" + get},
      {bulk, "302a 020101 04067075626c6963 a51d 020412345678 020101 020200c8" + varbinds},
      {response, "3029 020101 04067075626c6963 a21c 020412345678 020111 020101" + varbinds},
      {trap,
       "3031 020100 04067075626c6963 a424 06022b06 40040a000001 020106 020137 4302012c" + varbinds},
      {inform,
       "3040 020101 04067075626c6963 a633 020101 020100 020100 3028 300d 06082b06010201010300"
       "430105 3010 060a2b060106030101040100 06022b06 3005 06012b 0500"},
      // The digests were worked out apart from this code, from the keys of RFC 3414, A.3.
      {MakeV3(PduType::kGet, users.Get("md5"), SecLevel::kAuthNoPriv),
       v3("6d6435", "d79e89e6c2b5ecbc86ac18ec")},
      {MakeV3(PduType::kGet, users.Get("sha"), SecLevel::kAuthNoPriv),
       v3("736861", "8a0bafb57586731856ea3b49")}};
  for (const auto& c : cases) {
    EXPECT_EQ(kwrt::ToHex(c.message.Encode()), kwrt::ToHex(Hex(c.bytes)));
    Message decoded = Decoded(Hex(c.bytes));
    // Decoded is given no users, so the one with the keys is handed over here; without it the
    // digest could not be worked out again.
    decoded.SetUser(c.message.User());
    EXPECT_EQ(decoded.Encode(), Hex(c.bytes));
  }
}

TEST(Ber, RefusesWhatIsMalformedWithItsCode) {
  using E = Exception;
  const std::string pair = "06012b 0500";
  const std::string fields = "020101 020100 020100";
  const std::string global = "020101 020205dc 040104 020103";
  // The first four rows are on the permitted side of a limit and the rest break one rule each. For
  // 128 arcs, 2b supplies two and 126 octets the others. The length that would wrap has nine
  // octets, worth 2^64 + 3: cut to 64 bits it would be 3 and would match the three octets that
  // follow.
  const struct {
    // Streamed into the failure message, since the code alone would not tell which row failed.
    const char* what;
    std::string bytes;
    int code;
  } cases[] = {
      {"lengths that are not minimal", WithValue("04 8400000001 61"), kAccepted},
      {"an integer that is not minimal", WithValue("0205 ffffffff80"), kAccepted},
      {"128 arcs", WithValue(Tlv("06", "2b" + Repeat("01", 126))), kAccepted},
      {"a discovery request", V3(global), kAccepted},

      {"nothing", "", E::kInvalidFormat},
      {"text", "00 51 75 78 65", E::kInvalidFormat},
      {"a length beyond the end", "30 04 020101", E::kInvalidFormat},
      {"a length that would wrap", "30 89 010000000000000003 020101", E::kInvalidFormat},
      {"an indefinite length", "30 80 020101 0000", E::kInvalidFormat},
      {"no version", "30 03 040101", E::kInvalidFormat},
      {"version 2", Wrapped(Pdu(pair), "02"), E::kBadVersion},
      {"a constructed community", Tlv("30", "020101 2400" + Pdu(pair)), E::kParseError},
      {"no PDU", Wrapped(""), E::kNoPdu},
      {"an unknown PDU", Wrapped(Pdu(pair, "a9")), E::kUnrecognizedPdu},
      {"GetBulk in SNMPv1", Wrapped(Pdu(pair, "a5"), "00"), E::kInconsistentPdu},
      {"the SNMPv1 Trap in SNMPv2c", Wrapped(Pdu(pair, "a4")), E::kInconsistentPdu},
      {"Counter64 in SNMPv1", Wrapped(Pdu("06012b 460101"), "00"), E::kInconsistentPdu},
      {"an empty request id", Wrapped(Tlv("a0", "0200 020100 020100 3000")), E::kInvalidPdu},
      {"no varbind list", Wrapped(Tlv("a0", fields)), E::kInvalidPdu},
      {"a varbind that is no pair", Wrapped(Tlv("a0", fields + "3002 0500")), E::kInvalidVarBind},
      {"no value", WithValue(""), E::kInvalidVarBind},
      {"an unknown type", WithValue("4701 00"), E::kUnrecognizedType},
      {"NULL with contents", WithValue("0501 00"), E::kInvalidVarBind},
      {"an integer of 2^31", WithValue("0205 0080000000"), E::kInvalidVarBind},
      {"a negative counter", WithValue("4101 80"), E::kInvalidVarBind},
      {"a counter of 2^32", WithValue("4105 0100000000"), E::kInvalidVarBind},
      {"a counter of 2^64", WithValue("4609 010000000000000000"), E::kInvalidVarBind},
      {"eight unused bits", WithValue("0302 08ff"), E::kInvalidVarBind},
      {"no arcs", WithValue("0600"), E::kInvalidVarBind},
      {"an unfinished arc", WithValue("0602 2b81"), E::kInvalidVarBind},
      {"a padded arc", WithValue("0603 2b8001"), E::kInvalidVarBind},
      {"an arc of 2^32", WithValue("0606 2b9080808000"), E::kInvalidVarBind},
      {"129 arcs", WithValue(Tlv("06", "2b" + Repeat("01", 127))), E::kInvalidVarBind},
      {"bytes after a value", WithValue("0500 0500"), E::kTrailingBytes},
      {"bytes after the varbinds", Wrapped(Tlv("a0", fields + "3000 00")), E::kTrailingBytes},
      {"bytes after the PDU", Wrapped(Pdu(pair) + "00"), E::kTrailingBytes},
      {"bytes after the message", Wrapped(Pdu(pair)) + "00", E::kTrailingBytes},

      {"a negative msgID", V3("0201ff 020205dc 040104 020103"), E::kParseError},
      {"a msgMaxSize of 483", V3("020101 020201e3 040104 020103"), E::kParseError},
      {"no flags", V3("020101 020205dc 0400 020103"), E::kParseError},
      {"privacy alone", V3("020101 020205dc 040106 020103"), E::kInvalidMessage},
      {"privacy over a plain PDU", V3("020101 020205dc 040107 020103"), E::kParseError},
      {"another security model", V3("020101 020205dc 040104 020104"), E::kBadSecurityModel},
      {"negative boots", V3(global, "0400 0201ff 020100 0400 0400 0400"), E::kParseError},
      {"a missing salt", V3(global, "0400 020100 020100 0400 0400"), E::kParseError}};
  for (const auto& c : cases) EXPECT_EQ(CodeOf([&] { Decoded(Hex(c.bytes)); }), c.code) << c.what;
}

TEST(Ber, RefusesToEncodeWhatTheWireCannotCarry) {
  // Names under a first arc of 3 do not exist, and under 0 or 1 the second arc must stay below 40:
  // 1.40 would come out as 80, which reads back as 2.0. Type 0x102 would pass for an INTEGER if it
  // were cut to one octet.
  const auto v2 = [](VarBind varbind) {
    return MakeMessage(Version::kV2c, PduType::kV2Trap, {std::move(varbind)});
  };
  const Users users;
  // Has a user name but no Target behind it, which is not enough to encode SNMPv3.
  Message nameless = MakeV3(PduType::kV2Trap, nullptr, SecLevel::kNoAuthNoPriv);
  nameless.SetUserName("nobody");
  const struct {
    Message message;
    int code;
  } cases[] = {
      {v2({{3, 1}}), Exception::kEncodeError},
      {v2({kSysDescr, AsnValue(ObjectId{1, 40})}), Exception::kEncodeError},
      {v2({kSysDescr, AsnValue(static_cast<AsnType>(0x102))}), Exception::kEncodeUnrecognizedType},
      {v2({kSysDescr, {kOctetString, OctetString(std::string(8000, 'a'))}}),
       Exception::kBufferOverflow},
      {MakeMessage(Version::kV1, PduType::kV1Trap, {{kSysDescr, {kCounter64, 1}}}),
       Exception::kEncodeUnrecognizedType},
      {MakeMessage(Version::kV1, PduType::kInform), Exception::kEncodeUnknownPdu},
      {nameless, Exception::kUnknownUser},
      {MakeV3(PduType::kV2Trap, users.Get("sha"), SecLevel::kAuthPriv),
       Exception::kUnsupportedSecLevel}};
  for (const auto& c : cases) EXPECT_EQ(CodeOf([&] { c.message.Encode(); }), c.code);
}

TEST(Usm, LocalisesKeysAsInRfc3414) {
  // MakeUser has already derived the keys, from the fixtures' password and engine id. Without a
  // privacy type the privacy key stays empty, although a privacy password was given.
  const Target md5 = MakeUser("u", AuthType::kMd5);
  EXPECT_EQ(md5.AuthKey(), Hex("527cd6c33166676ce127404e62603443"));
  EXPECT_EQ(md5.PrivKey(), "");
  EXPECT_EQ(md5.Attributes().AuthPass(), "");

  Target sha = MakeUser("u", AuthType::kSha, PrivType::kDes);
  EXPECT_EQ(sha.AuthKey(), Hex("66601d078ded15c201cd9c0d751b652881f35eba"));
  // Deriving the keys erases the passwords, so a second call has nothing to work from until they
  // are set again.
  EXPECT_FALSE(sha.CalculateKeys()) << "the passwords are gone";
  // A.5.2.
  sha.Attributes().SetAuthPass("newsyrup");
  // The same password for both, so the privacy key must equal the first 16 of the 20 octets of the
  // authentication key.
  sha.Attributes().SetPrivPass("newsyrup");
  ASSERT_TRUE(sha.CalculateKeys());
  EXPECT_EQ(sha.AuthKey(), Hex("780c7fa2642656cbec08a719caf264b92e32fa29"));
  EXPECT_EQ(sha.PrivKey(), Hex("78e2dcce79d59403b58c1bbaa5bff463"));
}

TEST(Usm, HidesThePduUnderSaltsThatDoNotRepeat) {
  const Users users;
  const Message message = MakeV3(PduType::kGet, users.Get("sha-des"), SecLevel::kAuthPriv);
  std::set<std::string> salts;
  for (int i = 0; i < 1000; ++i) {
    const std::string encoded = message.Encode();
    // These octets are the encoded kSysDescr, which the request asks for; finding them would mean
    // that the PDU went out in the clear.
    ASSERT_EQ(encoded.find(Hex("2b06010201010100")), std::string::npos);
    Message decoded;
    // The salt travels unencrypted, so decoding yields it without the keys. The set keeps its own
    // copies, as the encoded text ends with each pass.
    salts.emplace(kwrt::AsText(DecodeMessage(kwrt::AsBytes(encoded), decoded).salt));
  }
  EXPECT_EQ(salts.size(), 1000u);
}

TEST(EncodeInc, TakesExactlyTheVarBindsThatFit) {
  const Users users;
  Message secured = MakeV3(PduType::kResponse, users.Get("sha-des"), SecLevel::kAuthPriv);
  // With a maximum of 0 the budget must still be the one limit that counts, up to 599.
  secured.V3().maxSize = 0;
  for (const Message& start : {MakeMessage(Version::kV2c, PduType::kResponse), secured}) {
    // Single steps matter because DES pads to blocks of eight octets, so the encrypted size moves
    // in jumps and the budget has to fall at different places between them.
    for (unsigned budget = 150; budget < 600; ++budget) {
      Message message = start;
      message.VarBinds().clear();
      // Starts a new count while the list is empty; each later call with false accounts for the
      // varbind just added.
      message.EncodeInc(budget, true);
      // The values run 0, 20, 40 and so on, and take two octets from 140 on, so the varbinds are
      // not all of one size. The loop ends with the refused varbind still in the list.
      do {
        message.AddVarBind(
            {{1, 3}, AsnValue(static_cast<int32_t>(message.VarBinds().size() * 20))});
      } while (CodeOf([&] { message.EncodeInc(budget, false); }) == kAccepted);
      // With the refused varbind the real encoding must exceed the budget, and without it must
      // fit. Together these show that the running count is neither too strict nor too generous.
      ASSERT_GT(message.Encode().size(), budget);
      message.VarBinds().pop_back();
      ASSERT_LE(message.Encode().size(), budget);
    }
  }
}

TEST(EncodeInc, GoesByTheRequestersMaximumWhenItIsSmaller) {
  const Users users;
  Message message = MakeV3(PduType::kResponse, users.Get("plain"), SecLevel::kNoAuthNoPriv);
  // MakeV3 states a maximum of 1500. One text of 800 octets fits that, but two make 1600 and do
  // not, although the budget of 8000 would hold both.
  message.VarBinds().assign(2, {kSysDescr, {kOctetString, OctetString(std::string(800, 'a'))}});
  message.EncodeInc(8000, true);
  message.EncodeInc(8000, false);
  EXPECT_EQ(CodeOf([&] { message.EncodeInc(8000, false); }), Exception::kBufferOverflow);
}

TEST(Message, PrintsOneSafeLineWithoutSecrets) {
  Message message =
      MakeMessage(Version::kV2c, PduType::kV2Trap,
                  {{{1, 3}, {kOctetString, OctetString("a\n\x1b[2J")}}, {{1, 4}, AsnValue(-5)}});
  message.SetDestination(kManager);
  std::string text;
  // True adds the varbinds to the line. Control octets come out as \x and two digits, so a value
  // can neither break the line nor steer a terminal, and the community does not appear.
  message.Print(true, text);
  EXPECT_EQ(text,
            "SNMPv2c v2Trap to 127.0.0.2:4000 request-id=305419896; "
            ".1.3 = \"a\\x0a\\x1b[2J\"; .1.4 = INTEGER -5");

  message.SetVersion(Version::kV3);
  message.SetUserName("e\rvil");
  // The text still holds the first line, so the comparison also shows that Print replaces it and
  // does not append.
  message.Print(false, text);
  EXPECT_EQ(
      text,
      "SNMPv3 v2Trap to 127.0.0.2:4000 level=noAuthNoPriv user=\"e\\x0dvil\" request-id=305419896");
}

TEST(Message, NeverAllowsMoreThanADatagramHolds) {
  Message::SetMaxMessageSize(1000000);
  // 65507 is 65535 less 20 octets of IP header and 8 of UDP header.
  EXPECT_EQ(Message::MaxMessageSize(), 65507u);
  // Puts the usual limit back, which would otherwise stay raised for whatever runs later in this
  // process.
  Init();
  EXPECT_EQ(Message::MaxMessageSize(), 8000u);
}

}  // namespace
}  // namespace snmp::testing
