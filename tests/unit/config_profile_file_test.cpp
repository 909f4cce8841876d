// config.ini read and written the way Windows profile files behave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Errors.h"
#include "ProfileFile.h"

namespace cobalune {
namespace {

namespace fs = std::filesystem;

// Exercises TIniFile against real files in a fresh temporary folder per test: how config.ini is
// parsed, what a write does to the bytes around its key, and what happens when the path cannot be
// read or replaced. Tests put bytes on disk with Write, build a TIniFile, then check ReadString,
// the raw bytes from Read and the folder's listing. The order matters, because the object takes
// the file's content when it is constructed. Two tables drive the parsing and writing rules; the
// later tests cover failures, writes that change nothing and writers that overlap.
class ProfileFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs a writable buffer; afterwards pattern holds
    // the real folder name, which is why it is copied to dir_ only then.
    std::string pattern = (fs::temp_directory_path() / "cobalune-ini-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error_code, remove_all reports trouble through it instead of throwing out of
    // TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
  std::string Path() const { return PathOf("config.ini"); }
  // Opening the stream truncates an existing file but keeps its inode and mode, so a test can set
  // the mode once after this call and compare later. Binary mode and a std::string let CRLF, NUL
  // and broken UTF-8 reach the disk as given.
  void Write(const std::string& bytes, const std::string& name = "config.ini") const {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }
  // A file that cannot be opened gives an empty string, so a write that created nothing shows up
  // as a plain mismatch in the comparison.
  std::string Read(const std::string& name = "config.ini") const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Sorted because directory_iterator promises no order. Comparing the list with just config.ini
  // reveals any helper file a write left behind.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

// ---- Reading ----

struct ReadCase {
  // Printed on failure; the generated test name carries only the index.
  const char* what;
  std::string file;
  std::string section;
  std::string key;
  // ReadString gets this same text as its default, so a missing key can be told from a key with an
  // empty value, which expects "".
  std::string expected;  // "<default>" when the key is not found
};

class ProfileRead : public ProfileFileTest, public testing::WithParamInterface<ReadCase> {};

// The file has to exist before the TIniFile is built, since later changes on disk are not seen by
// reads.
TEST_P(ProfileRead, FindsTheValue) {
  Write(GetParam().file);
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString(GetParam().section, GetParam().key, "<default>"), GetParam().expected)
      << GetParam().what;
}

// The rows fix how a lookup ends: it stays in the first section with the name, so "[S] A=1 [s]
// Key=2" has no Key in S, and takes the first matching key there. Blanks around a value go first,
// then one pair of equal quotes: ""x"" gives "x" with its inner quotes. The NUL rows pass an
// explicit length because a literal would end at its first NUL; in the second, 4+3+1+5 = 13 bytes
// leave off the final line break. Bytes that are not UTF-8 are read as GB18030 and come back as
// UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Values, ProfileRead,
    testing::Values(
        ReadCase{"plain", "[System]\nChannelIndex=2\n", "System", "ChannelIndex", "2"},
        ReadCase{"no final line break", "[System]\nChannelIndex=2", "System", "ChannelIndex", "2"},
        ReadCase{"letter case of names", "[SYSTEM]\nchannelindex=2\n", "system", "CHANNELINDEX",
                 "2"},
        ReadCase{"letter case of the value kept", "[Custom]\nTitle=AbC\n", "Custom", "Title",
                 "AbC"},
        ReadCase{"CRLF", "[System]\r\nChannelIndex=2\r\n", "System", "ChannelIndex", "2"},
        ReadCase{"blanks and tabs around", " [System] \n \t Key \t=\t  v a l \t \r\n", "System",
                 "Key", "v a l"},
        ReadCase{"blanks inside brackets", "[ System ]\nKey=1\n", "System", "Key", "1"},
        ReadCase{"text after the bracket", "[System] ; main\nKey=1\n", "System", "Key", "1"},
        ReadCase{"first key wins", "[S]\nKey=1\nKEY=2\n", "S", "Key", "1"},
        ReadCase{"first section wins", "[S]\nA=1\n[s]\nKey=2\n", "S", "Key", "<default>"},
        ReadCase{"key in first of duplicate sections", "[S]\nKey=1\n[S]\nKey=2\n", "S", "Key", "1"},
        ReadCase{"key of another section", "[A]\nKey=1\n[B]\nOther=2\n", "B", "Key", "<default>"},
        ReadCase{"missing section", "[A]\nKey=1\n", "B", "Key", "<default>"},
        ReadCase{"key before any section", "Key=1\n[S]\n", "S", "Key", "<default>"},
        ReadCase{"empty value", "[S]\nKey=\n", "S", "Key", ""},
        ReadCase{"blank value", "[S]\nKey=   \n", "S", "Key", ""},
        ReadCase{"equals sign in the value", "[S]\nKey=a=b=c\n", "S", "Key", "a=b=c"},
        ReadCase{"line without equals sign", "[S]\nKey\nKey=1\n", "S", "Key", "1"},
        ReadCase{"only a line without equals sign", "[S]\nKey\n", "S", "Key", "<default>"},
        ReadCase{"comment", "[S]\n;Key=1\n  ; Key=2\nKey=3\n", "S", "Key", "3"},
        ReadCase{"unclosed bracket is no section", "[S]\n[Broken\nKey=1\n", "S", "Key", "1"},
        ReadCase{"double quotes", "[S]\nKey=\" a b \"\n", "S", "Key", " a b "},
        ReadCase{"single quotes", "[S]\nKey='x'\n", "S", "Key", "x"},
        ReadCase{"one pair only", "[S]\nKey=\"\"x\"\"\n", "S", "Key", "\"x\""},
        ReadCase{"mixed quotes kept", "[S]\nKey=\"x'\n", "S", "Key", "\"x'"},
        ReadCase{"lone quote kept", "[S]\nKey=\"\n", "S", "Key", "\""},
        ReadCase{"empty quotes", "[S]\nKey=\"\"\n", "S", "Key", ""},
        ReadCase{"inner quotes kept", "[S]\nKey=a \"b\" c\n", "S", "Key", "a \"b\" c"},
        ReadCase{"quoted list", "[S]\nKey=a,\"b c\"\n", "S", "Key", "a,\"b c\""},
        ReadCase{"UTF-8 byte order mark", "\xef\xbb\xbf[S]\nKey=1\n", "S", "Key", "1"},
        ReadCase{"NUL ends the value", std::string("[S]\nKey=ab\0cd\n", 14), "S", "Key", "ab"},
        ReadCase{"NUL elsewhere", std::string("[S]\n\0\0\0\nKey=1\n", 13), "S", "Key", "1"},
        ReadCase{"UTF-8 names and values",
                 "[\xe8\x87\xaa\xe5\xae\x9a\xe4\xb9\x89]\n\xe9\x94\xae=\xe5\x80\xbc\n",
                 "\xe8\x87\xaa\xe5\xae\x9a\xe4\xb9\x89", "\xe9\x94\xae", "\xe5\x80\xbc"},
        ReadCase{"GB18030 file", "[Custom]\r\nTitle=\xb1\xea\xcc\xe2\r\n", "Custom", "Title",
                 "\xe6\xa0\x87\xe9\xa2\x98"},
        ReadCase{"GB18030 file with broken bytes", "\x81\n\xff\xff\n[S]\nKey=\xb1\xea\n", "S",
                 "Key", "\xe6\xa0\x87"},
        ReadCase{"empty file", "", "S", "Key", "<default>"}),
    [](const testing::TestParamInfo<ReadCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name and wants it
      // unique; the descriptions contain blanks and hyphens, so the index is used.
      return "case" + std::to_string(info.index);
    });

TEST_F(ProfileFileTest, MissingFileReadsAsEmpty) {
  TIniFile ini(Path());
  EXPECT_EQ(ini.FileName(), Path());
  EXPECT_EQ(ini.ReadString("System", "ChannelIndex", "0"), "0");
  EXPECT_FALSE(fs::exists(Path())) << "reading creates nothing";
}

TEST_F(ProfileFileTest, DirectoryOrFolderlessPathReadsAsEmpty) {
  // A directory stands where the file should be: the path exists, but there are no bytes to read
  // from it.
  fs::create_directory(Path());
  EXPECT_EQ(TIniFile(Path()).ReadString("S", "Key", "d"), "d");
  // Here a parent component is a regular file, so the path cannot be resolved at all. Both
  // situations must fall back to the default instead of throwing.
  Write("not a folder", "plain");
  EXPECT_EQ(TIniFile(PathOf("plain/config.ini")).ReadString("S", "Key", "d"), "d");
}

// A plain blocking open of a FIFO for reading waits until some process opens it for writing.
// Nobody does here, so an implementation that opened it that way would hang the test rather than
// fail it.
TEST_F(ProfileFileTest, FifoReadsAsEmptyWithoutBlocking) {
  ASSERT_EQ(mkfifo(Path().c_str(), 0600), 0);
  EXPECT_EQ(TIniFile(Path()).ReadString("S", "Key", "d"), "d");
}

// The limit counts bytes, not characters. 682 characters of three bytes make 2046 bytes, and one
// more would need 2049, so the Chinese value stops at 2046 instead of keeping a broken character.
// The quoted value takes 2049 bytes in the file with its quotes but still comes back whole, so the
// quotes are removed before the limit applies.
TEST_F(ProfileFileTest, ValuesAreCutTo2047BytesOnACharacterBoundary) {
  const std::string ascii(3000, 'a');
  std::string chinese;
  for (int i = 0; i < 1000; ++i) chinese += "\xe6\xa0\x87";  // three bytes each
  const std::string exact(2047, 'b');
  Write("[S]\nAscii=" + ascii + "\nChinese=" + chinese + "\nExact=" + exact + "\nQuoted=\"" +
        exact + "\"\n");
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("S", "Ascii", ""), ascii.substr(0, 2047));
  EXPECT_EQ(ini.ReadString("S", "Chinese", ""), chinese.substr(0, 2046));
  EXPECT_EQ(ini.ReadString("S", "Exact", ""), exact);
  EXPECT_EQ(ini.ReadString("S", "Quoted", ""), exact);
}

// A default skips the trimming that file values get, so its outer blanks survive, but it is
// subject to the same 2047-byte limit.
TEST_F(ProfileFileTest, DefaultsComeBackAsGiven) {
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("S", "Key", ""), "");
  EXPECT_EQ(ini.ReadString("S", "Key", " d e "), " d e ");
  EXPECT_EQ(ini.ReadString("S", "Key", std::string(3000, 'd')), std::string(2047, 'd'));
}

// The second Write changes the disk behind the object's back. The old object keeps answering from
// what it loaded, and a new one is needed to see the change.
TEST_F(ProfileFileTest, TheFileIsReadOnce) {
  Write("[S]\nKey=before\n");
  TIniFile ini(Path());
  Write("[S]\nKey=after\n");
  EXPECT_EQ(ini.ReadString("S", "Key", ""), "before");
  EXPECT_EQ(TIniFile(Path()).ReadString("S", "Key", ""), "after");
}

TEST_F(ProfileFileTest, BinaryDataNeverStopsTheRead) {
  // A fixed pseudo-random byte soup with NULs, stray CRs and lines of every kind, then a real
  // section at the end.
  std::string soup;
  // A fixed start value makes the soup identical on each run, so a failure can be repeated. The
  // unsigned arithmetic wraps at 32 bits by definition.
  uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 23, since the lowest bits of such a generator repeat after very short
    // cycles.
    soup += static_cast<char>(state >> 16);
  }
  // The leading line break puts the section header at the start of a line, whatever byte the soup
  // ended with.
  soup += "\n[S]\nKey=found\n";
  Write(soup);
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("S", "Key", ""), "found");
  EXPECT_EQ(ini.ReadString("Missing", "Key", "d"), "d");
  // The write has to carry the soup along and still find the section behind it, which the fresh
  // object confirms.
  ini.WriteString("S", "Other", "1");
  EXPECT_EQ(TIniFile(Path()).ReadString("S", "Other", ""), "1");
}

TEST_F(ProfileFileTest, FiftyMegabyteFilesAreHandled) {
  // The filler section repeats the name Key many times, so the lookup must skip the whole section
  // and not stop at the first Key it meets.
  std::string big = "[Filler]\n";
  const std::string line = "Key=0123456789012345678901234567890123456789012345678901234\n";
  while (big.size() < 50u * 1024 * 1024) big += line;
  big += "[S]\nKey=last\n";
  Write(big);
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("S", "Key", ""), "last");
  ini.WriteString("S", "Key", "changed");
  std::string after = Read();
  // "last" has four bytes and "changed" seven, so the file grows by exactly three; any other size
  // would mean that bytes elsewhere were altered.
  EXPECT_EQ(after.size(), big.size() + 3);
  // "Key=changed" and its line break are 12 bytes. Comparing the tail avoids dumping 50 MB into a
  // failure message.
  EXPECT_EQ(after.substr(after.size() - 12), "Key=changed\n");

  // One 50 MB line with no line break and no equals sign.
  Write(std::string(50u * 1024 * 1024, 'x'));
  EXPECT_EQ(TIniFile(Path()).ReadString("S", "Key", "d"), "d");
}

// ---- Writing ----

struct WriteCase {
  const char* what;
  // Empty means that no file is created, not that an empty one is.
  std::string before;
  std::string section;
  std::string key;
  std::string value;
  // The complete file, byte for byte, so that lost comments, changed spacing or mixed line ends
  // fail as well.
  std::string after;
};

class ProfileWrite : public ProfileFileTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(ProfileWrite, ChangesOnlyItsKey) {
  const auto& c = GetParam();
  // Leaves the file missing for rows without earlier content, so WriteString has to create it.
  if (!c.before.empty()) Write(c.before);
  TIniFile ini(Path());
  ini.WriteString(c.section, c.key, c.value);
  EXPECT_EQ(Read(), c.after) << c.what;
  // Whatever was written reads back, from this object and from a fresh one.
  std::string expected = c.value;
  // CR and LF each turn into one blank, so "a\r\nb" is expected back as "a", two blanks and "b".
  // The same replacement keeps a value from adding lines or section headers to the file.
  for (char& ch : expected)
    if (ch == '\r' || ch == '\n') ch = ' ';
  // The writing object must have taken over its own change, while the fresh one proves that the
  // stored text parses back to the same value.
  EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), expected) << c.what;
  EXPECT_EQ(TIniFile(Path()).ReadString(c.section, c.key, "<default>"), expected) << c.what;
}

// Values are quoted just where a read would otherwise alter them. " a b " would lose its outer
// blanks, and "x" in quotes would lose those quotes, so it is stored as ""x"" and reading strips
// one pair; unbalanced quotes stay plain. "a\n" first becomes "a " and is then quoted for its
// trailing blank. A new key goes after the section's last non-blank line, ahead of the empty lines
// that separate it from the next section. New lines follow the file's CRLF or LF, and a GB18030
// file is recoded as a whole.
INSTANTIATE_TEST_SUITE_P(
    Values, ProfileWrite,
    testing::Values(
        WriteCase{"first write creates the file", "", "System", "ChannelIndex", "0",
                  "[System]\nChannelIndex=0\n"},
        WriteCase{"replace in place", "[System]\nChannelIndex=0\n", "System", "ChannelIndex", "2",
                  "[System]\nChannelIndex=2\n"},
        WriteCase{"spacing, key spelling and CRLF kept",
                  "; settings\r\n[system]\r\n  channelindex = 0  \r\n\r\n[Custom]\r\nTitle=x\r\n",
                  "System", "ChannelIndex", "1",
                  "; settings\r\n[system]\r\n  channelindex = 1  \r\n\r\n[Custom]\r\nTitle=x\r\n"},
        WriteCase{"empty value replaced", "[S]\nKey=\nNext=1\n", "S", "Key", "v",
                  "[S]\nKey=v\nNext=1\n"},
        WriteCase{"value emptied", "[S]\nKey=old\n", "S", "Key", "", "[S]\nKey=\n"},
        WriteCase{"only the first duplicate key", "[S]\nKey=1\nKey=2\n[S]\nKey=3\n", "S", "Key",
                  "9", "[S]\nKey=9\nKey=2\n[S]\nKey=3\n"},
        WriteCase{"new key at the end of its section",
                  "[System]\nChannelUrls=a\n; note\n\n[Custom]\nTitle=x\n", "System",
                  "ChannelIndex", "1",
                  "[System]\nChannelUrls=a\n; note\nChannelIndex=1\n\n[Custom]\nTitle=x\n"},
        WriteCase{"new key in a CRLF file", "[System]\r\nA=1\r\n\r\n[Custom]\r\n", "System", "B",
                  "2", "[System]\r\nA=1\r\nB=2\r\n\r\n[Custom]\r\n"},
        WriteCase{"new key in an empty section", "[S]\n\n[T]\n", "S", "Key", "1",
                  "[S]\nKey=1\n\n[T]\n"},
        WriteCase{"new key in the first of duplicate sections", "[S]\nA=1\n[S]\nKey=2\n", "S",
                  "Key", "3", "[S]\nA=1\nKey=3\n[S]\nKey=2\n"},
        WriteCase{"new key after a last line without line break", "[S]\nA=1", "S", "Key", "2",
                  "[S]\nA=1\nKey=2\n"},
        WriteCase{"new section at the end", "; top\n[Custom]\nTitle=x\n", "System", "ChannelIndex",
                  "0", "; top\n[Custom]\nTitle=x\n\n[System]\nChannelIndex=0\n"},
        WriteCase{"new section after a blank last line", "[Custom]\nTitle=x\n\n", "System",
                  "ChannelIndex", "0", "[Custom]\nTitle=x\n\n[System]\nChannelIndex=0\n"},
        WriteCase{"new section in a CRLF file without final line break", "[Custom]\r\nTitle=x",
                  "System", "ChannelIndex", "0",
                  "[Custom]\r\nTitle=x\r\n\r\n[System]\r\nChannelIndex=0\r\n"},
        WriteCase{"leading and trailing blanks quoted", "", "Custom", "Title", " a b ",
                  "[Custom]\nTitle=\" a b \"\n"},
        WriteCase{"tab quoted", "", "Custom", "Title", "\t", "[Custom]\nTitle=\"\t\"\n"},
        WriteCase{"enclosing double quotes quoted", "", "Custom", "Title", "\"x\"",
                  "[Custom]\nTitle=\"\"x\"\"\n"},
        WriteCase{"enclosing single quotes quoted", "", "Custom", "Title", "'x'",
                  "[Custom]\nTitle=\"'x'\"\n"},
        WriteCase{"unbalanced quotes plain", "", "Custom", "Title", "\"x'",
                  "[Custom]\nTitle=\"x'\n"},
        WriteCase{"lone quote plain", "", "Custom", "Title", "\"", "[Custom]\nTitle=\"\n"},
        WriteCase{"inner blanks plain", "", "Custom", "Title", "a  b", "[Custom]\nTitle=a  b\n"},
        WriteCase{"line breaks become blanks", "[Custom]\nTitle=old\n[Other]\nTitle=keep\n",
                  "Custom", "Title", "a\r\nb\n[Other]",
                  "[Custom]\nTitle=a  b [Other]\n[Other]\nTitle=keep\n"},
        WriteCase{"line break at the end quoted", "", "Custom", "Title", "a\n",
                  "[Custom]\nTitle=\"a \"\n"},
        WriteCase{"UTF-8 value", "", "Custom", "Title", "\xe6\xa0\x87\xe9\xa2\x98",
                  "[Custom]\nTitle=\xe6\xa0\x87\xe9\xa2\x98\n"},
        WriteCase{"GB18030 file rewritten as UTF-8", "[Custom]\r\nTitle=\xb1\xea\xcc\xe2\r\n",
                  "Custom", "TitleColor", "clRed",
                  "[Custom]\r\nTitle=\xe6\xa0\x87\xe9\xa2\x98\r\nTitleColor=clRed\r\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) {
      return "case" + std::to_string(info.index);
    });

// One object makes four writes, so each has to start from the result of the one before. The last
// uses lower-case names and must find the existing entry: the value changes while the spelling
// "Title" stays.
TEST_F(ProfileFileTest, SuccessiveWritesBuildOnEachOther) {
  TIniFile ini(Path());
  ini.WriteString("Custom", "Title", "one");
  ini.WriteString("Custom", "TitleColor", "clRed");
  ini.WriteString("System", "ChannelIndex", "1");
  ini.WriteString("custom", "title", "two");
  EXPECT_EQ(Read(), "[Custom]\nTitle=two\nTitleColor=clRed\n\n[System]\nChannelIndex=1\n");
}

TEST_F(ProfileFileTest, WriteLeavesNoTemporaryFileAndKeepsPermissions) {
  Write("[S]\nKey=1\n");
  // chmod sets the mode exactly, whatever the creation mask is, and so gives a known value that
  // the write must carry over.
  ASSERT_EQ(chmod(Path().c_str(), 0640), 0);
  TIniFile(Path()).WriteString("S", "Key", "2");
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"config.ini"});
  struct stat info {};
  ASSERT_EQ(stat(Path().c_str(), &info), 0);
  // The mask drops the file type bits from st_mode and keeps the permission and special bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Read(), "[S]\nKey=2\n");
}

TEST_F(ProfileFileTest, NewFileFollowsTheCreationMask) {
  // With mask 027, the usual 0666 for a new file becomes 0640. The mask belongs to the whole
  // process, so it is put back right after the write, before an ASSERT can leave the test.
  const mode_t saved = umask(027);
  TIniFile(Path()).WriteString("S", "Key", "1");
  umask(saved);
  struct stat info {};
  ASSERT_EQ(stat(Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(ProfileFileTest, WriteGoesThroughASymbolicLink) {
  Write("[S]\nKey=1\n", "real.ini");
  // Replacing the entry at the link's own path would turn the link into a regular file and leave
  // real.ini with the old value; the two checks below tell these outcomes apart.
  fs::create_symlink(PathOf("real.ini"), Path());
  TIniFile(Path()).WriteString("S", "Key", "2");
  EXPECT_TRUE(fs::is_symlink(Path()));
  EXPECT_EQ(Read("real.ini"), "[S]\nKey=2\n");
}

TEST_F(ProfileFileTest, WriteUnderAFileFailsNamingThePath) {
  Write("a regular file", "notafolder");
  // No process can create an entry under a regular file, root included, so the failure does not
  // depend on who runs the test.
  const std::string path = PathOf("notafolder/config.ini");
  TIniFile ini(path);
  try {
    ini.WriteString("System", "ChannelIndex", "1");
    FAIL() << "no error";
  } catch (const EIniFileException& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + path);
    EXPECT_STREQ(error.ClassName(), "EIniFileException");
  }
  // The object must not keep the value in memory when it could not be stored, or its reads would
  // disagree with the disk.
  EXPECT_EQ(ini.ReadString("System", "ChannelIndex", "d"), "d") << "a failed write changes nothing";
  EXPECT_EQ(Read("notafolder"), "a regular file");
}

TEST_F(ProfileFileTest, FailedWriteLeavesTheOldEntryUntouched) {
  // A directory in the file's place cannot be replaced by a file, not even by root.
  fs::create_directory(Path());
  // The file inside gives the directory content, so the test can show that the failed write
  // neither removed nor emptied it.
  Write("kept", "config.ini/inside");
  TIniFile ini(Path());
  EXPECT_THROW(ini.WriteString("S", "Key", "1"), EIniFileException);
  EXPECT_TRUE(fs::is_directory(Path()));
  EXPECT_EQ(Read("config.ini/inside"), "kept");
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"config.ini"}) << "no temporary file left";
}

// ---- Writes that change nothing, and writers that overlap ----

struct UnchangedCase {
  const char* what;
  std::string before;
  std::string key;
  std::string value;
  // True when the file is expected to be rewritten.
  bool writes;
};

// What counts is the stored text against the text a write would produce, not the value read.
// Key='1' reads as 1 but is rewritten, because a write stores 1 without quotes, whereas " a " in
// double quotes is already in the form a write gives it. A missing key is written even for an
// empty value.
TEST_F(ProfileFileTest, AKeyThatAlreadyHoldsTheValueIsNotWritten) {
  const UnchangedCase cases[] = {
      {"same value", "[S]\nKey=1\nOther=x\n", "Key", "1", false},
      {"other case, blanks around", "[s]\n key = 1 \n", "KEY", "1", false},
      {"empty value", "[S]\nKey=\n", "Key", "", false},
      {"value kept in quotes", "[S]\nKey=\" a \"\n", "Key", " a ", false},
      {"first of two keys", "[S]\nKey=1\n[S]\nKey=2\n", "Key", "1", false},
      {"other value", "[S]\nKey=1\n", "Key", "2", true},
      {"same number, other text", "[S]\nKey=01\n", "Key", "1", true},
      {"quoted where plain is written", "[S]\nKey='1'\n", "Key", "1", true},
      {"value of the second key", "[S]\nKey=1\n[S]\nKey=2\n", "Key", "2", true},
      {"key missing", "[S]\nOther=1\n", "Key", "1", true},
      {"key missing, empty value", "[S]\n", "Key", "", true},
  };
  for (const UnchangedCase& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.before);
    // An old time, so that a rewrite within the same clock tick still shows.
    const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path().c_str(), old_times, 0), 0);
    struct stat before {};
    ASSERT_EQ(::stat(Path().c_str(), &before), 0);

    TIniFile ini(Path());
    ini.WriteString("S", c.key, c.value);
    struct stat after {};
    ASSERT_EQ(::stat(Path().c_str(), &after), 0);
    // Two signs are needed: replacing the file normally gives a new inode, and rewriting it in
    // place keeps the inode but moves the modification time away from the old one set above.
    const bool same_file = after.st_ino == before.st_ino &&
                           after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                           after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
    EXPECT_EQ(!same_file, c.writes);
    if (!c.writes) {
      EXPECT_EQ(Read(), c.before);
    }
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"config.ini"});
    EXPECT_EQ(TIniFile(Path()).ReadString("S", c.key, "<default>"), c.value);
  }
}

// An empty value is no reason to skip the write: with no file there is no key that already holds
// it.
TEST_F(ProfileFileTest, AMissingFileIsCreatedEvenForAnEmptyValue) {
  TIniFile(Path()).WriteString("S", "Key", "");
  EXPECT_EQ(Read(), "[S]\nKey=\n");
}

// Both objects load A=0 before either writes. The second still has A=0 in memory when it adds B,
// so the write must apply its key to the file's present content; writing out its own copy would
// bring A=0 back. The third write shows the same in the other direction, and afterwards the first
// object knows B too.
TEST_F(ProfileFileTest, AWriteKeepsWhatAnotherWriterPutThereSinceTheRead) {
  Write("[S]\nA=0\n");
  TIniFile first(Path());
  TIniFile second(Path());
  first.WriteString("S", "A", "1");
  second.WriteString("S", "B", "2");
  first.WriteString("T", "C", "3");
  EXPECT_EQ(Read(), "[S]\nA=1\nB=2\n\n[T]\nC=3\n");
  EXPECT_EQ(first.ReadString("S", "B", ""), "2");
}

// Four threads add eight keys each to one file, for example Key3_7=307. A write reads, changes and
// replaces the file, so two that overlapped without waiting for each other could drop a key. The
// check therefore looks for all 32.
TEST_F(ProfileFileTest, WritersOnSeveralThreadsLoseNoKey) {
  constexpr int kThreads = 4;
  constexpr int kKeysEach = 8;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([this, t] {
      for (int k = 0; k < kKeysEach; ++k) {
        TIniFile ini(Path());
        ini.WriteString("S", "Key" + std::to_string(t) + "_" + std::to_string(k),
                        std::to_string(t * 100 + k));
      }
    });
  // The joins come first so that the final object loads the file after the last write.
  for (std::thread& writer : writers) writer.join();
  TIniFile ini(Path());
  for (int t = 0; t < kThreads; ++t)
    for (int k = 0; k < kKeysEach; ++k)
      EXPECT_EQ(ini.ReadString("S", "Key" + std::to_string(t) + "_" + std::to_string(k), ""),
                std::to_string(t * 100 + k));
  // Neither a temporary file nor one used for locking may stay in the folder.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"config.ini"});
}

}  // namespace
}  // namespace cobalune
