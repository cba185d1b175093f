/*
 * Exercises the value types behind the C interface: object identifiers, octet strings, variable
 * bindings and date-times. Text or octets are turned into a value, changed or copied, and then
 * printed or compared, with the stress on refused input, on sources inside their own target and on
 * buffers too small for the result. Printed() runs the printing functions in a buffer of exact
 * size and checks that they terminate it. The small structs String and Value build their inputs
 * and release them through their scoped bases.
 */
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include <velmora/date_time.h>
#include <velmora/values.h>

#include "foundation/objid.h"
#include "foundation/records.h"
#include "platform/runtime/secrets.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

using namespace std::string_literals;

// The buffer is exactly `size` bytes on the heap, so that a sanitizer sees any write past it.
std::string Printed(int size, const std::function<void(char*, int)>& print) {
  std::vector<char> buffer(size, '#');
  print(buffer.data(), size);
  const auto end = std::find(buffer.begin(), buffer.end(), '\0');
  // With size 0 there is no room even for the terminator, so nothing may be written and the result
  // is empty.
  EXPECT_TRUE(size == 0 || end != buffer.end()) << "not terminated in " << size << " bytes";
  return {buffer.begin(), end};
}

struct String : ScopedOctetString {
  explicit String(const std::string& octets) {
    KWOctetStringSetN(this, octets.data(), static_cast<int>(octets.size()));
  }
};

// A binding named 1.3.6 whose value is scanned from a type letter and text. Text that is refused
// leaves the value's type at 0, which the tests for bad input rely on.
struct Value : ScopedVarBind {
  Value(char letter, const std::string& text) {
    KWObjidSetStr(&oid, "1.3.6");
    KWAsnValueScan(letter, text.c_str(), &value);
  }
  std::string Line(unsigned flags = 0, int size = 8192) const {
    return Printed(size, [&](char* dst, int n) { KWVarBindSprintX(this, dst, n, flags); });
  }
};

std::string Repeated(const std::string& text, int times) {
  std::string result;
  while (times-- > 0) result += text;
  return result;
}

TEST(Objid, ParsesDottedTextOrStaysAsItWas) {
  const struct {
    std::string text, result;
  } cases[] = {{".1.3.6", ".1.3.6"},
               {"1.3.6.", ".1.3.6"},
               {"4294967295", ".4294967295"},
               {"1.4294967296", ".9"},
               {"1..3", ".9"},
               {"1.3..", ".9"},
               {"..1", ".9"},
               {"", ".9"},
               {".", ".9"},
               {"1.3.x", ".9"},
               {" 1", ".9"},
               {"-1", ".9"},
               {Repeated(".1", 128), Repeated(".1", 128)},
               {Repeated(".1", 129), ".9"}};
  for (const auto& c : cases) {
    CObjid oid;
    // Every attempt starts from .9, so finding .9 afterwards shows that refused text left the
    // identifier alone. One dot at either end is accepted, an empty arc inside is not, and 128
    // arcs are the most.
    oid.Set("9");
    EXPECT_EQ(oid.Set(c.text.c_str()), c.result != ".9") << c.text;
    EXPECT_EQ(ToText(Arcs(oid)), c.result) << c.text;
  }
}

TEST(Objid, OrdersArcsAsUnsignedAndAPrefixFirst) {
  std::vector<CObjid> ascending(4);
  ascending[0].Set("1.3");
  ascending[1].Set("1.3.6");
  ascending[2].Set("1.5");
  // This arc is above 2147483647. Compared as a signed number it would be negative and sort before
  // 1.5.
  ascending[3].Set("1.4000000000");
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) {
      EXPECT_EQ(KWObjidCompare(&ascending[a], &ascending[b]), (a > b) - (a < b));
    }
  }
}

TEST(Objid, ResizesAndTakesItsOwnArcs) {
  CObjid oid;
  oid.Set("1.3.6");
  // Arcs gained by growing are zero.
  KWObjidRealloc(&oid, 5);
  EXPECT_EQ(ToText(Arcs(oid)), ".1.3.6.0.0");
  // The source lies inside the target's own array, so it must not be freed or overwritten before
  // it is copied. From .1.3.6.0.0 this takes .3.6, and the growth below adds a zero.
  KWObjidSet(&oid, oid.ids + 1, 2);
  KWObjidCopy(&oid, &oid);
  KWObjidRealloc(&oid, 3);
  EXPECT_EQ(ToText(Arcs(oid)), ".3.6.0");
  KWObjidRealloc(&oid, 0);
  EXPECT_EQ(oid.ids, nullptr);
}

TEST(Objid, PrintsWholeArcsAndNarrowsUpToALargeOne) {
  CObjid oid;
  oid.Set("1.2.300.4");
  int count = 0;
  // ".1.2.300" has eight characters and needs nine with its terminator. In eight, the arc 300 is
  // left out whole instead of being cut to 30, and the count tells that two arcs were printed.
  EXPECT_EQ(Printed(8, [&](char* dst, int n) { count = KWObjidSnprintf(dst, n, &oid); }), ".1.2");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Printed(9, [&](char* dst, int n) { KWObjidSnprintf(dst, n, &oid); }), ".1.2.300");

  unsigned char bytes[4] = {};
  // The count goes in as the room in the array and comes out as the arcs converted. 300 does not
  // fit an octet, so the conversion stops before it and the last two bytes stay as they were.
  KWObjidToUChar(oid.ids, bytes, &(count = 4));
  EXPECT_EQ(count, 2);
  EXPECT_THAT(bytes, ::testing::ElementsAre(1, 2, 0, 0));
}

TEST(OctetString, StaysTerminatedThroughEveryChange) {
  String os("abc");
  // Takes one octet more than the length, so the terminator itself is compared.
  const auto with_nul = [&] { return std::string(KWOctetStringToCStr(&os), os.len + 1); };
  KWOctetStringRealloc(&os, 5);
  EXPECT_EQ(with_nul(), "abc\0\0\0"s);
  // Another source inside the target, here overlapping the place it is copied to.
  KWOctetStringSetN(&os, os.data + 1, 2);
  EXPECT_EQ(with_nul(), "bc\0"s);
  KWOctetStringRealloc(&os, 1);
  EXPECT_EQ(with_nul(), "b\0"s);
  KWOctetStringSetIpAddr(&os, 0x0A000001);
  EXPECT_EQ(with_nul(), "\x0a\0\0\x01\0"s);
  // A negative length empties the string. It can still be read as an empty C string, although
  // nothing is allocated for it.
  KWOctetStringSetN(&os, "x", -1);
  EXPECT_EQ(with_nul(), "\0"s);
  EXPECT_EQ(os.allocated, 0);
}

TEST(OctetString, PrintsWhatFitsWhole) {
  const struct {
    int (*print)(const KW_OCTETSTRING_T*, char*, int);
    std::string octets;
    int size;
    std::string text;
    int result;
  } cases[] = {{KWOctetStringSprintN, "hello", 3, "he", 2},
               {KWOctetStringSprintN, "hello", 6, "hello", 5},
               {KWOctetStringSprintHexN, "\x01\xab\xff", 9, "01 ab ff", 3},
               {KWOctetStringSprintHexN, "\x01\xab\xff", 8, "01 ab", 2},
               {KWOctetStringSprintHexN, "\x01\xab\xff", 0, "", 0},
               {KWOctetStringSprintIp, "\x0a\0\0\x01"s, 9, "10.0.0.1", 5},
               {KWOctetStringSprintDecN, "\xff\xff\xff\xff", 16, "255.255.255.255", 12},
               {KWOctetStringSprintDecN, "\xff\xff\xff\xff", 15, "255.255.255", 9}};
  for (const auto& c : cases) {
    const String os(c.octets);
    EXPECT_EQ(Printed(c.size, [&](char* dst, int n) { EXPECT_EQ(c.print(&os, dst, n), c.result); }),
              c.text);
  }
}

TEST(OctetString, KnowsADisplayString) {
  // A carriage return has to be followed by a line feed or a NUL, unless it is the last octet.
  // Octets above 127 are refused.
  const std::pair<std::string, int> cases[] = {{"", 1},    {"a\r\nb", 1}, {"a\r\0"s, 1},
                                               {"a\r", 1}, {"a\rb", 0},   {"\x80", 0}};
  for (const auto& [octets, valid] : cases) {
    const String os(octets);
    EXPECT_EQ(KWDisplayStringCheck(&os), valid) << octets;
  }
}

TEST(Value, ComparesWithinItsType) {
  // The result 2 means that the types differ, and two null values give 1, not 0, so a nonzero
  // result is not always an order. Octet strings go by their first difference and not by length:
  // ff is above 01 00.
  const struct {
    Value a, b;
    int order;
  } cases[] = {{{'i', "-1"}, {'i', "1"}, -1},    {{'u', "0"}, {'u', "4000000000"}, -1},
               {{'i', "5"}, {'u', "5"}, 2},      {{'n', ""}, {'n', ""}, 1},
               {{'x', "ff"}, {'x', "01 00"}, 1}, {{'s', "ab"}, {'s', "a"}, 1},
               {{'o', "1.3"}, {'o', "1.3"}, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(KWAsnValueCompare(&c.a.value, &c.b.value), c.order) << c.a.Line();
  }
  // The high half comes first: 2^32 against 2^32 - 1. Comparing the low halves alone would turn
  // the order round.
  KW_ASNVALUE_T large = {KW_ASN_COUNTER64, {.counter64 = {1, 0}}};
  KW_ASNVALUE_T small = {KW_ASN_COUNTER64, {.counter64 = {0, 0xFFFFFFFF}}};
  EXPECT_EQ(KWAsnValueCompare(&large, &small), 1);
}

TEST(VarBindList, CopiesDeeplyOverWhateverItHeld) {
  ScopedVarBindList source;
  ScopedVarBindList copy;
  const Value text('s', "text");
  const Value name('o', "1.2");
  KWVarBindListRealloc(&source, 2);
  KWVarBindListRealloc(&copy, 3);
  KWVarBindCopy(&source.vb[0], &text);
  // The target starts with values of its own, one more than the source has, and the copy has to
  // replace them all.
  for (int i = 0; i < 3; ++i) KWVarBindCopy(&copy.vb[i], &name);

  KWVarBindListCopy(&copy, &source);
  KWVarBindListCopy(&copy, &copy);
  // Emptying the source shows that the copy shares no memory with it.
  KWVarBindListRealloc(&source, 0);

  EXPECT_EQ(source.vb, nullptr);
  ASSERT_EQ(copy.count, 2);
  EXPECT_EQ(KWVarBindSetType(&copy.vb[0], KW_ASN_OCTETSTRING), KW_ASN_OCTETSTRING);
  EXPECT_EQ(Octets(copy.vb[0].value.value.string), "text");
  // The second source binding was never set; bindings made by Realloc() start as null values.
  EXPECT_EQ(copy.vb[1].value.type, KW_ASN_NULL);
}

TEST(ValueText, ReadsEachLetterAndPrintsItsLine) {
  // A number ends at the first character that is none, so " -12abc" is -12. In the 's' row, an
  // unknown escape such as \q keeps its backslash, '$' is printed doubled, and the unfinished \%4
  // at the end is dropped. Without a flag, 61 00 62 prints up to the NUL.
  const struct {
    char letter;
    const char* text;
    const char* line;
    unsigned flags = 0;
  } cases[] = {{'i', " -12abc", "i -12"},
               {'u', "4294967295", "u 4294967295"},
               {'t', "7", "t 7"},
               {'a', "255.255.255.255", "a 255.255.255.255"},
               {'o', "1.2.", "o .1.2"},
               {'n', "anything", "= (unsupported type)"},
               {'s', R"(a\"$\%07\q\\b\%4)", R"(s "a\"$$\%07\\q\\b")"},
               {'x', "61 00 62", R"(s "a")"},
               {'x', " 0a 1B f", R"(x "0a 1b 0f")", KW_SPRINT_HEX},
               {'d', "10.0 0..1", R"(d "10.0.0.1")", KW_SPRINT_DECIMAL},
               {'d', "", R"(s "")"}};
  for (const auto& c : cases) EXPECT_EQ(Value(c.letter, c.text).Line(c.flags), ".1.3.6 "s + c.line);

  Value counter('n', "");
  counter.value = {KW_ASN_COUNTER64, {.counter64 = {1, 0}}};
  EXPECT_EQ(counter.Line(), ".1.3.6 ? 4294967296");
}

TEST(ValueText, RefusesWhatItWouldHaveToGuess) {
  // Limits are tried one step beyond. 4294967297 and hex 100000001 would both become 1 if cut to
  // 32 bits, and so must be refused before that. Quoted text of 2048 characters is too long, while
  // 2048 hex octets, checked below the loop, are accepted.
  const std::pair<char, std::string> cases[] = {{'q', "1"},
                                                {'i', "x"},
                                                {'i', "2147483648"},
                                                {'u', "-1"},
                                                {'u', "4294967296"},
                                                {'a', "no.address"},
                                                {'a', "10.0.0.1 x"},
                                                {'o', "1..2"},
                                                {'d', "256"},
                                                {'d', "4294967297"},
                                                {'x', "abc"},
                                                {'x', "100000001"},
                                                {'x', "-1"},
                                                {'s', "\\%zz"},
                                                {'p', "damaged"},
                                                {'s', std::string(2048, 'a')},
                                                {'x', Repeated("1 ", 2049)}};
  for (const auto& [letter, text] : cases) EXPECT_EQ(Value(letter, text).value.type, 0) << text;
  EXPECT_EQ(Value('x', Repeated("1 ", 2048)).value.value.string.len, 2048);
}

TEST(ValueText, StaysInsideEverySizeAndReadsBackAPassword) {
  const TempDir keys;
  // Set before the password is printed, so that the round trip at the end works with a key
  // directory of this test's own.
  kwrt::SetKeyDirectory(keys.Path());
  const Value values[] = {
      {'i', "-123456"}, {'s', "a\"b\\%01c"}, {'o', "1.2.345"}, {'a', "10.0.0.1"}, {'n', ""}};
  for (const Value& value : values) {
    // Covers all combinations of the three lowest flag bits with sizes from nothing upwards. The
    // texts are not compared; Printed() checks that each one is terminated in its buffer.
    for (unsigned flags = 0; flags < 8; ++flags) {
      for (int size = 0; size < 64; ++size) {
        value.Line(flags, size);
        Printed(size, [&](char* dst, int n) { KWAsnValueSprintX(&value.value, dst, n, flags); });
      }
    }
  }
  // Holds a NUL, an octet above 127 and a double quote, each of which a text form could lose on
  // the way back.
  const Value secret('x', "00 ff 22");
  const Value read('p', Printed(99, [&](char* dst, int n) {
                     KWAsnValueSprintX(&secret.value, dst, n, KW_SPRINT_PASSWORD);
                   }));
  EXPECT_EQ(KWAsnValueCompare(&secret.value, &read.value), 0);
}

TEST(ValueText, ParsesAVarBindEvenWithABadName) {
  EXPECT_EQ(KWVarBindParse("", "i", "7"), nullptr);
  EXPECT_EQ(KWVarBindParse("1.3", "ii", "7"), nullptr);
  EXPECT_EQ(KWVarBindParse("1.3", "i", "x"), nullptr);
  // A bad name is no reason to return null, unlike a bad type or value: the binding comes back
  // with an empty name, so a caller has to check the length itself.
  KW_VARBIND_T* const vb = KWVarBindParse("1..3", "i", "7");
  ASSERT_NE(vb, nullptr);
  EXPECT_EQ(vb->oid.len, 0);
  EXPECT_EQ(vb->value.value.integer, 7);
  // The first call releases what the binding holds, the second the binding itself. The other way
  // round, the first would read freed memory.
  KWVarBindFree(vb);
  KWFree(vb);
}

TEST(ValueText, CutsOffAQuotedPartAndReadsAccessWords) {
  struct {
    std::string text;
    const char *quoted, *rest;
  } cases[] = {{"\"ab\" cd", "ab", " cd"}, {"\"ab", "ab", ""}, {"ab", nullptr, "ab"}};
  for (auto& c : cases) {
    char* quoted = nullptr;
    // The text is cut in place, hence the writable copies. Without a closing quote the rest of the
    // text counts as quoted, and without an opening one the pointer stays null.
    EXPECT_STREQ(KWExtractQuotedString(c.text.data(), &quoted), c.rest);
    EXPECT_STREQ(quoted, c.quoted);
  }
  // Case does not matter, and a word that is not known, "read" among them, gives 1.
  const std::pair<const char*, int> words[] = {{"r", 3},  {"ROnly", 3}, {"rW", 4},
                                               {"RC", 5}, {"read", 1},  {"", 1}};
  for (const auto& [word, access] : words) EXPECT_EQ(KWParseMibAccess(word), access) << word;
}

TEST(DateTime, CarriesTheStandardOffsetOfTheLocalZone) {
  // POSIX zone text counts westwards, so CET-1 lies one hour east and is written as '+', 1, 0. The
  // July date checks that summer time adds nothing; 5:30 west becomes '-', 5 and 30 (1e).
  const std::pair<const char*, std::string> zones[] = {
      {"CET-1CEST", "+\x01\0"s}, {"UTC0", "-\0\0"s}, {"XXX5:30", "-\x05\x1e"}};
  for (const auto& [zone, octets] : zones) {
    setenv("TZ", zone, 1);
    KW_DATETIME_T dt;
    KWDateTimeSet(&dt, 2024, 7, 5, 14, 30, 15, 7, 1);
    ScopedOctetString os;
    KWDateTimeToOctetString(&dt, &os);
    EXPECT_EQ(Octets(os), "\x07\xe8\x07\x05\x0e\x1e\x0f\x07" + octets) << zone;
  }
}

TEST(DateTime, ConvertsCalendarAndUpTimesAcrossDaylightSaving) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  // Taken before either initialization, so it is a lower bound whichever one sets the start from
  // which up time counts.
  const time_t before = time(nullptr);
  KWDateTimeInit();
  KW_DATETIME_T dt;
  // One moment in January and one in July, so both offsets of the zone go there and back.
  for (const time_t moment : {1704067200, 1720000000}) {
    KWDateTimeFromCTime(&dt, moment);
    EXPECT_EQ(KWDateTimeToCTime(&dt), moment);
  }
  setenv("TZ", "UTC0", 1);
  KWDateTimeInit();
  KWDateTimeFromUpTime(&dt, 12345, 0);
  // 12345 hundredths are 123.45 seconds after the start: 123 whole seconds, and 4 in the octet for
  // tenths.
  EXPECT_GE(KWDateTimeToCTime(&dt), before + 123);
  EXPECT_LE(KWDateTimeToCTime(&dt), time(nullptr) + 123);
  EXPECT_EQ(dt.octets[7], 4);
}

TEST(DateTime, ChecksEveryField) {
  // This is 2024-12-31 23:59:60.9 +13:59, with each field after the year at its highest value,
  // leap second included. Adding one to any of them, or to the sign, must therefore be refused.
  const std::string valid = "\x07\xe8\x0c\x1f\x17\x3b\x3c\x09+\x0d\x3b";
  const auto accepts = [](const std::string& octets) {
    const String os(octets);
    KW_DATETIME_T dt;
    return KWOctetStringToDateTime(&os, &dt) == 1;
  };
  EXPECT_TRUE(accepts(valid));
  // The zone may be left out whole, giving eight octets, but nine hold a sign without its hours
  // and minutes.
  EXPECT_TRUE(accepts(valid.substr(0, 8)));
  EXPECT_FALSE(accepts(valid.substr(0, 9)));
  for (size_t field = 2; field < valid.size(); ++field) {
    std::string above = valid;
    ++above[field];
    EXPECT_FALSE(accepts(above)) << field;
  }
  // Zeros check the lower end: there is no month 0 and no day 0.
  EXPECT_FALSE(accepts(std::string(8, '\0')));
}

}  // namespace
}  // namespace velmora::testing
