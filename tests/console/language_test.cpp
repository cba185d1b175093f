// Words, continuation lines, variables and the built-in commands that set them.
#include "console/quoting.h"
#include "tests/console/fixture.h"

namespace velmora::testing {
namespace {

class Language : public ConsoleFixture {
  void SetUp() override { Start(); }
};

struct Case {
  std::string line;
  std::string expected;
};

TEST_F(Language, SplitsALineIntoWords) {
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"# words a", ""},
      {"\t words a \t b\r\n", "[a][b]"},
      {"words a#b c", "[a]"},
      {"words 'a #b' \"it's\" 'it''s' ab'c d'e", "[a #b][it's][its][abc de]"},
      {"words a '' b \"\"#", "[a][][b][]"},
      {R"(words a\%41b \%4a\%4A \%zz)", "[aAb][JJ][s]"},
      {R"(words a\%4)", "[a]"},
      {R"(words \%)", ""},
      {R"(words \q \\ \" '\'' a\ b \#)", R"([\q][\]["]['][a\ b][\#])"},
      {"words '?' ?", "[?][?]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.expected) << c.line;
}

TEST_F(Language, JoinsContinuationLines) {
  EXPECT_EQ(Run({"words 'abc", "def'"}), "[abc\ndef]");
  EXPECT_EQ(Run({"words 'abc\n", "\n", "def'\n"}), "[abc\n\ndef]");
  EXPECT_EQ(Run({"words abc \\", "de\\", "f"}), "[abc][def]");
  EXPECT_EQ(Run({"words 'a\\", "b'"}), "[a\\\nb]");
  EXPECT_EQ(Run({"x=once", "words $$x $x \\", "end"}), "[$x][once][end]");

  Run("words 'dropped");
  KWConsoleReset();
  EXPECT_EQ(Run("words kept"), "[kept]");
}

TEST_F(Language, AHandlersLinesNeitherSeeNorLeaveAContinuation) {
  Define("nested", [](const Arguments&) {
    KWConsoleExecute("words inner");
    return KWConsoleExecute("words 'left open");
  });
  EXPECT_EQ(Run({"nested \\", "argument", "words next"}), "[inner][next]");
}

TEST_F(Language, RefusesACommandBeyondTheLimitsWhole) {
  const auto padded = [](size_t length) { return "words a" + std::string(length - 7, ' '); };
  EXPECT_EQ(Run(padded(2047)), "[a]");
  EXPECT_EQ(Run(padded(2048)), kTooLong);

  const std::string refused = kTooLong + std::string("[next]");
  EXPECT_EQ(Run({padded(2048) + "\\", "words tail \\", "words tail", "words next"}), refused);
  EXPECT_EQ(Run({padded(2040) + "\"", "words tail", "words \\\" '", "\" x", "words next"}),
            refused);
  Run("big=" + std::string(1500, 'x'));
  EXPECT_EQ(Run({"words $big$big '", "words tail'", "words next"}), refused);

  std::string line = "words";
  for (int i = 1; i < 255; ++i) line += " a";
  EXPECT_EQ(Count(Run(line), "[a]"), 254);
  EXPECT_EQ(Run(line + " a"), "Too many words (max 255)\n");
}

TEST_F(Language, ExpandsVariablesAndNames) {
  Run({"x=1", "_y2=$$x", "oid ifTable = 1.3.6.1.2.1.2.2", "oid alias 1.3.6.1.2.1.2.2",
       "oid x=9.9"});
  const Case cases[] = {
      {"words $x.$x '$x' \\$x", "[1.1][1][\\1]"},
      {"words $$x $1 $-$x a$", "[$x][$1][$-1][a$]"},
      {"words $_y2 a${x} a$nothing", "[$x][a${x}][a]"},
      {"words $ifTable.1", "[1.3.6.1.2.1.2.2.1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.expected) << c.line;
  EXPECT_STREQ(KWConsoleGetObjidName("1.3.6.1.2.1.2.2"), "alias");
  EXPECT_STREQ(KWConsoleGetObjidName(".1.3.6.1.2.1.2.2"), "");
  EXPECT_THAT(Run("oid lonely"), HasSubstr("Syntax: oid <name>=<object-id>"));
}

TEST_F(Language, TheResultVariableLastsForOneCommand) {
  Run({"set verbose off", "", "# no command"});
  EXPECT_EQ(Run({"words $? \\", "x"}), "[off][x]");
  EXPECT_EQ(Run("words '$?'"), "[]");
}

TEST_F(Language, Assigns) {
  const Case cases[] = {
      {"x=1", "1"},        {"x = 1", "1"},           {"x =1", "1"},        {"x= 1  2", "1 2"},
      {"x=' 1'", " 1"},    {"x=a=b", "a=b"},         {"x=", ""},           {"x =", ""},
      {"assign x=1", "1"}, {"assign x = 1", "1"},    {"assign x =1", "1"}, {"assign x 1", "1"},
      {"assign x=", ""},   {"assign x= a b", "a b"}, {"assign x =", ""},
  };
  for (const Case& c : cases) {
    KWConsoleSetValue("x", "before");
    EXPECT_EQ(Run(c.line), "") << c.line;
    EXPECT_EQ(KWConsoleGetValue("x"), c.expected) << c.line;
  }
  EXPECT_EQ(Run("assign nothing"), "nothing is ''\n");
  Run("set verbose on");
  EXPECT_EQ(Run("assign x=2"), "x is '2'\n");
}

TEST_F(Language, Echoes) { EXPECT_EQ(Run({"echo", "echo a  b"}), "\na b\n"); }

TEST_F(Language, AQuotedValueReplaysAsItself) {
  Arguments values = {"", "?", "$x", "$$", "a\\", "\\%41", "\"\nterminate\n\"", "a b", "x=1"};
  for (int byte = 1; byte < 256; ++byte) values.push_back({'a', static_cast<char>(byte), 'b'});
  std::string script;
  std::string expected;
  for (const std::string& value : values) {
    script += "words " + QuoteWordIfNeeded(value) + " " + QuoteWord(value) + "\n";
    expected += "[" + value + "][" + value + "]";
  }
  EXPECT_EQ(RunScript(script), expected);
  EXPECT_EQ(QuoteWordIfNeeded("/usr/lib/caf\xc3\xa9-1.so"), "/usr/lib/caf\xc3\xa9-1.so");
}

}  // namespace
}  // namespace velmora::testing
