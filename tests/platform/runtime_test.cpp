/*
 * Exercises the helpers beneath the agent: text conversion, addresses, bounded reading, file
 * replacement, password encryption and the rotating log. Two fixtures supply a temporary
 * directory, one with a file to replace, the other as the place of the key file. The file tests
 * look at the directory afterwards as well as at the result, since a leftover file would be a
 * failure too. Tests that rely on permission bits hold an OrdinaryUser, because those bits do not
 * stop root.
 */
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <thread>

#include <gmock/gmock.h>

#include <velmora/address.h>

#include "platform/lanyx/lanyx.h"
#include "platform/runtime/byte_reader.h"
#include "platform/runtime/file.h"
#include "platform/runtime/secrets.h"
#include "platform/runtime/text.h"
#include "tests/support/faults.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

using ::testing::MatchesRegex;

struct stat StatusOf(const std::string& path) {
  // Zeroed first, so that a failing stat gives mode 0 and not garbage.
  struct stat status {};
  stat(path.c_str(), &status);
  return status;
}

mode_t ModeOf(const std::string& path) { return StatusOf(path).st_mode & 0777; }

TEST(Text, EveryByteSurvivesTheWideForm) {
  std::string bytes;
  for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
  // The added bytes are a complete UTF-8 character and then a lone lead byte, so valid and broken
  // sequences both have to survive. The loop leaves C.UTF-8 in force, which the last check needs
  // to read two bytes as one character.
  for (const char* locale : {"C", "C.UTF-8"}) {
    ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr);
    EXPECT_EQ(kwrt::Narrow(kwrt::Widen(bytes + "\xc3\xa9\xc3")), bytes + "\xc3\xa9\xc3") << locale;
  }
  EXPECT_EQ(kwrt::Widen("\xc3\xa9"), L"\u00e9");
}

TEST(IpAddr, TakesOnlyFourDottedNumbers) {
  EXPECT_EQ(vok::IpAddr("10.0.0.255").GetAddr(), 0x0A0000FFu);
  EXPECT_EQ(vok::IpAddr(0x0A0000FF).ToChar(), "10.0.0.255");
  for (const char* text : {"", "10.1", "10.0.0.256", "10.0.0.1 ", "localhost"}) {
    EXPECT_FALSE(vok::IpAddr(text).IsValid()) << text;
    // An invalid address must differ from the wildcard address, or a mistyped one could be taken
    // to mean any host.
    EXPECT_NE(vok::IpAddr(text), vok::IPADDRANY) << text;
  }
}

TEST(ByteReader, NeverLeavesItsBytes) {
  const std::vector<uint8_t> bytes = {1, 2, 3};
  const kwrt::ByteReader reader(bytes);
  EXPECT_EQ(reader.U16(1), 0x0203);
  EXPECT_EQ(reader.U16(2), 0);
  // 2 + SIZE_MAX wraps round to 1, so a check that adds offset and length would wrongly say yes.
  EXPECT_FALSE(reader.Has(2, SIZE_MAX));
  EXPECT_EQ(reader.From(2).First(9).Size(), 1u);
  EXPECT_TRUE(reader.From(4).Empty());
}

class ReplaceFile : public ::testing::Test {
 protected:
  ReplaceFile() { dir_.Write("file", "old content\n"); }
  // Gives back the rights that a test took away before dir_, which is destroyed after this body,
  // removes its content.
  ~ReplaceFile() override { chmod(dir_.Path().c_str(), 0700); }

  TempDir dir_;
  const std::string path_ = dir_.Path("file");
};

TEST_F(ReplaceFile, KeepsTheOwnerAndTheLinkAndLeavesNothingBehind) {
  std::filesystem::create_symlink("file", dir_.Path("link"));
  std::filesystem::create_symlink("unborn", dir_.Path("dangling"));
  { const OrdinaryUser owner(dir_.Path()); }
  const uid_t owner = StatusOf(path_).st_uid;

  ASSERT_TRUE(kwrt::ReplaceFile(dir_.Path("link"), "new"));
  // Writing through a dangling link creates its target and keeps the link.
  ASSERT_TRUE(kwrt::ReplaceFile(dir_.Path("dangling"), "born"));

  EXPECT_EQ(dir_.Read("file"), "new");
  EXPECT_EQ(dir_.Read("unborn"), "born");
  EXPECT_EQ(StatusOf(path_).st_uid, owner);
  EXPECT_EQ(ModeOf(path_), 0600u);
  // The four are file, link, dangling and unborn, so no temporary file is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 4);
}

TEST_F(ReplaceFile, RefusesAFileThatMayNotBeWritten) {
  const OrdinaryUser user(dir_.Path());
  // The directory stays writable, so renaming a new file over this one would succeed; the refusal
  // has to come from the file's own mode.
  chmod(path_.c_str(), 0400);
  EXPECT_FALSE(kwrt::ReplaceFile(path_, "new"));
  EXPECT_EQ(dir_.Read("file"), "old content\n");
}

TEST_F(ReplaceFile, FailsWholeOnAFullDiskAndWorksInAReadOnlyDirectory) {
  const OrdinaryUser user(dir_.Path());
  // With mode 0500 no file can be created beside the old one, so its content has to be replaced in
  // place, with the same promises.
  for (const mode_t directory_mode : {0700, 0500}) {
    SCOPED_TRACE(directory_mode);
    chmod(dir_.Path().c_str(), directory_mode);
    // Long content first and then short: if the file were not cut when written in place, the tail
    // of the longer text would remain.
    ASSERT_TRUE(kwrt::ReplaceFile(path_, "a rather long old content\n"));
    ASSERT_TRUE(kwrt::ReplaceFile(path_, "old content\n"));
    // The old content has 12 octets and the new 100, so the disk fills up once before and once
    // after the old length is reached.
    for (const rlim_t room : {4, 20}) {
      // The comma keeps the FullDisk object alive until the end of this statement, so the limit
      // covers the replacement but not the checks below.
      const bool saved = (FullDisk(room), kwrt::ReplaceFile(path_, std::string(100, 'x')));
      EXPECT_FALSE(saved);
      EXPECT_EQ(dir_.Read("file"), "old content\n");
      EXPECT_FALSE(dir_.Has("file.tmp"));
    }
  }
}

// A commit that cannot be completed stays the account of which files are new: nothing plans over
// it, and it is completed once it can be.
TEST_F(ReplaceFile, ACommitThatCannotBeCompletedIsKeptUntilItIs) {
  dir_.Write("other", "old other\n");
  const std::string record = dir_.Path(".commit");
  const std::pair<std::string, std::string_view> files[] = {{path_, "new\n"},
                                                            {dir_.Path("other"), "new other\n"}};
  const std::string blocked = dir_.Path("other");
  // Only the rename onto the second file is made to fail, which stops the commit between the two
  // files.
  kwrt::WatchFileSteps([&blocked](kwrt::FileStep step, const std::string& path) {
    return step != kwrt::FileStep::kRename || path != blocked;
  });
  kwrt::ReplaceFailure failure;
  EXPECT_FALSE(kwrt::ReplaceFiles(files, record, failure));
  // False together with committed means that the record stands and the change is still to be
  // completed, not that nothing happened.
  EXPECT_TRUE(failure.committed);
  EXPECT_FALSE(kwrt::FinishReplace(record));
  // The span holds just the first file, whose rename is not blocked, so this fails because of the
  // pending record.
  EXPECT_FALSE(kwrt::ReplaceFiles({files, 1}, record, failure));
  EXPECT_FALSE(failure.committed);  // none of this one
  EXPECT_TRUE(dir_.Has(".commit"));
  EXPECT_EQ(dir_.Read("other"), "old other\n");

  kwrt::WatchFileSteps(nullptr);
  EXPECT_TRUE(kwrt::FinishReplace(record));
  EXPECT_EQ(dir_.Read("file"), "new\n");
  EXPECT_EQ(dir_.Read("other"), "new other\n");
  // Only the two files are left; the record goes once the commit is complete.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 2);
}

class Password : public ::testing::Test {
 protected:
  Password() { kwrt::SetKeyDirectory(dir_.Path()); }

  template <typename Function>
  static std::optional<std::string> Apply(Function function, const std::string& text) {
    char out[1024];
    const int length = function(text.data(), static_cast<int>(text.size()), out, sizeof out);
    // The returned length bounds the result, since the text itself may contain zero bytes.
    return length < 0 ? std::nullopt : std::optional(std::string(out, length));
  }

  TempDir dir_;
};

TEST_F(Password, IsOneFreshConsoleWordUnderAKeyMadeOnFirstNeed) {
  // The line has no newline at its end, so one must be added before the new key, or the two
  // entries would run together.
  dir_.Write(".keys", "Other=kept");
  // The explicit length 8 keeps the zero byte and what follows it in the string.
  for (const std::string& text : {std::string(), std::string("a \"$#=\0\xff", 8)}) {
    const auto word = Apply(KWPasswordEncrypt, text);
    ASSERT_TRUE(word);
    EXPECT_THAT(*word, MatchesRegex("[-_A-Za-z0-9]+"));
    // Encrypting the same text again must give another word, so that equal passwords cannot be
    // told from their stored form.
    EXPECT_NE(word, Apply(KWPasswordEncrypt, text));
    EXPECT_EQ(Apply(KWPasswordDecrypt, *word), text);
  }
  EXPECT_THAT(dir_.Read(".keys"), MatchesRegex("Other=kept\nPasswordKey=[^\n]{43}\n"));
  EXPECT_EQ(ModeOf(dir_.Path(".keys")), 0600u);
}

TEST_F(Password, RefusesDamageAWrongKeyAndTooLittleRoom) {
  const std::string word = Apply(KWPasswordEncrypt, "secret").value();
  for (size_t i = 0; i < word.size(); ++i) {
    std::string damaged = word;
    // The replacement always differs from the character that was there, so damage is tried at each
    // position; the next check but one tries each shorter word, the empty one included.
    damaged[i] = damaged[i] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(Apply(KWPasswordDecrypt, damaged)) << i;
    EXPECT_FALSE(Apply(KWPasswordDecrypt, word.substr(0, i))) << i;
  }
  char small[5];
  // Length -1 has the word measured up to its terminating zero. Five octets are too few for the
  // six of "secret".
  EXPECT_LT(KWPasswordDecrypt(word.c_str(), -1, small, sizeof small), 0);
  dir_.Write(".keys", "PasswordKey=another\n");
  EXPECT_FALSE(Apply(KWPasswordDecrypt, word));
}

TEST_F(Password, NeverReplacesAKeyFileThatItCannotRead) {
  dir_.Write(".keys", "UserFileKey=precious\n");
  const OrdinaryUser user(dir_.Path());
  // Mode 0200 allows writing but not reading. If an unreadable file were treated as a missing one,
  // a new key would be written over the existing entry.
  chmod(dir_.Path(".keys").c_str(), 0200);
  EXPECT_FALSE(Apply(KWPasswordEncrypt, "secret"));
  chmod(dir_.Path(".keys").c_str(), 0600);
  EXPECT_EQ(dir_.Read(".keys"), "UserFileKey=precious\n");
}

TEST(LogWriter, RotationLosesNoLineOfAnyThread) {
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 200;
  const TempDir dir;
  LanyxState log;
  LanyxSetDefaultPrefix(log, "");
  // A line takes 6 octets, so the 800 lines need about ten files of 500; with 100 old files
  // allowed, none is dropped.
  LanyxSetFileRotation(log, LanyxAddTarget(log, kLanyxFile, dir.Path("log")), 500, 100);
  {
    // The threads are joined at the end of this block, before the files are read.
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&log, t] {
        for (int i = 0; i < kLinesEach; ++i) LanyxWrite(log, kLanyxWarning, "%d-%03d", t, i);
      });
    }
  }
  std::set<std::string> lines;
  for (const auto& file : std::filesystem::directory_iterator(dir.Path())) {
    // A file may pass 500 by the line that fills it, which is less than 510.
    EXPECT_LT(file.file_size(), 510u);
    for (auto& line : kwrt::ParseTokens(*kwrt::ReadFile(file.path()), '\n')) lines.insert(line);
  }
  EXPECT_EQ(lines.size(), size_t{kThreads * kLinesEach});
}

TEST(LogWriter, KeepsTheNewestOldFiles) {
  const TempDir dir;
  LanyxState log;
  LanyxSetDefaultPrefix(log, "");
  // A limit of one octet gives each line a file of its own. With two old files kept, d is in log,
  // c in log.1 and b in log.2, and a is gone.
  LanyxSetFileRotation(log, LanyxAddTarget(log, kLanyxFile, dir.Path("log")), 1, 2);
  for (const char* line : {"a", "b", "c", "d"}) LanyxWritez(log, kLanyxFatal, line);
  EXPECT_EQ(dir.Read("log.2") + dir.Read("log.1") + dir.Read("log"), "b\nc\nd\n");
  EXPECT_FALSE(dir.Has("log.3"));
}

}  // namespace
}  // namespace velmora::testing
