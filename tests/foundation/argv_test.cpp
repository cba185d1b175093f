#include "foundation/argv.h"

#include <gmock/gmock.h>

#include "platform/runtime/file.h"

namespace {

using Words = std::vector<std::string>;

Words WordsOf(const Argv& args) {
  EXPECT_EQ(args.argv[args.argc], nullptr);
  return {args.argv.begin(), args.argv.begin() + args.argc};
}

TEST(Argv, SplitsAtWhiteSpaceAndLeadingQuotes) {
  const std::pair<std::string, Words> cases[] = {
      {"add  \"my target\"\t10.0.0.1\nnext", {"add", "my target", "10.0.0.1"}},
      {"a\"b \"ab\"cd \"\" \"open end", {"a\"b", "ab", "cd", "", "open end"}},
      {"\nword", {}},
      {"x x x x x x x x x x x x x x x x x x x x x", Words(19, "x")},
      {std::string(5000, 'y'), {std::string(1023, 'y')}}};
  for (const auto& [line, words] : cases) {
    auto args = std::make_unique<Argv>();
    args->Read(line.c_str());
    const Argv copy = *args;
    args.reset();
    EXPECT_EQ(WordsOf(copy), words);
  }
}

TEST(Argv, AddsWordsWhileThereIsRoomAndPrintsThem) {
  Argv args;
  args.Read("off");
  EXPECT_TRUE(args.Add("b c"));
  EXPECT_FALSE(args.Add(std::string(1015, 'x').c_str()));
  char line[32];
  args.Sprint(line);
  EXPECT_STREQ(line, "off \"b c\" ");

  const argv_strlist_t table[] = {{"on", 1}, {"off", 0}, {nullptr, 0}};
  EXPECT_EQ(args.SelectString(0, table), 0);
  EXPECT_EQ(args.SelectString(1, table), -1);
  EXPECT_EQ(args.SelectString(2, table), -1);

  while (args.Add("w")) continue;
  EXPECT_EQ(WordsOf(args).size(), 19u);
}

TEST(Argv, ReadsAStreamToItsUnfinishedLastLine) {
  char text[] = "\n  \nfirst\nlast";
  const kwrt::UniqueFile stream(fmemopen(text, sizeof text - 1, "r"));
  Argv args;
  EXPECT_TRUE(args.Read(stream.get(), true));
  EXPECT_EQ(WordsOf(args), Words{"first"});
  EXPECT_FALSE(args.Read(stream.get(), true));
  EXPECT_EQ(WordsOf(args), Words{"last"});
}

}  // namespace
