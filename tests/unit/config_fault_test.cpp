// config.ini under faults: a writer killed at any moment, and files that are huge, binary,
// broken or not files at all. The configuration must never be lost or damaged, and loading must
// give the defaults, the values the file does hold, or the conversion error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Errors.h"
#include "ProfileFile.h"
#include "TempConfig.h"
#include "Utils.h"

namespace cobalune {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::TempConfig;

// ---- A writer killed at random moments ----

// Everything in config.ini except ChannelIndex, which the writer adds or changes.
const std::string kKeptText =
    "; Cobalune settings\n"
    "[System]\n"
    "ChannelUrls=http://127.0.0.1:1/a,\"http://127.0.0.1:2/b c\"\n"
    "; the channel chosen last\n"
    "\n"
    "[Custom]\n"
    "Title=\xe7\xa4\xba\xe4\xbe\x8b Title\n"
    "TitleColor=$0040BF59\n"
    "\n"
    "[Extra]\n"
    "Key = \"quoted value\" ; kept\n";

// The same with ChannelIndex where a write puts it: after the last line of its section.
std::string WithIndex(const std::string& index) {
  std::string text = kKeptText;
  text.insert(text.find("\n[Custom]"), "ChannelIndex=" + index + "\n");
  return text;
}

// Indexes of different lengths, so that the file grows and shrinks.
const std::vector<int32_t> kWrittenIndexes = {0, 2, -1, 1234567, INT32_MIN, 7, 10, INT32_MAX};

// Writes ChannelIndex again and again until killed. Tells the parent through `ready` once the
// first write is done.
[[noreturn]] void WriteForever(Settings& settings, int ready) {
  try {
    for (size_t i = 0;; ++i) {
      settings.SelectedChannelIndex = kWrittenIndexes[i % kWrittenIndexes.size()];
      SaveChannelIndex(settings);
      if (i == 0) {
        char done = 1;
        if (write(ready, &done, 1) != 1) _exit(2);
        close(ready);
      }
    }
  } catch (...) {
    _exit(3);
  }
}

void SleepMicroseconds(long microseconds) {
  timespec pause{microseconds / 1000000, (microseconds % 1000000) * 1000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

struct FolderState {
  bool has_config = false;
  size_t temporary_files = 0;  // ".config.ini.XXXXXX", left by a writer killed before its rename
  std::vector<std::string> others;
};

FolderState Look(const std::string& folder) {
  FolderState state;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "config.ini") {
      state.has_config = true;
    } else if (name.rfind(".config.ini.", 0) == 0 && name.size() == 18) {
      ++state.temporary_files;
    } else {
      state.others.push_back(name);
    }
  }
  return state;
}

// The file is whole: every other line as it was, ChannelIndex absent or one of the values
// written, and it loads.
void ExpectIntact(TempConfig& config, bool index_may_be_missing) {
  const std::string text = config.Read();
  const std::string index = TIniFile(config.Path()).ReadString("System", "ChannelIndex", "<none>");
  if (index == "<none>") {
    ASSERT_TRUE(index_may_be_missing) << text;
    ASSERT_EQ(text, kKeptText);
  } else {
    ASSERT_EQ(text, WithIndex(index));
    bool known = false;
    for (int32_t written : kWrittenIndexes) known = known || index == std::to_string(written);
    ASSERT_TRUE(known) << index;
  }
  LoadConfig(config.settings);
  EXPECT_EQ(config.settings.ChannelUrlsText, "http://127.0.0.1:1/a,\"http://127.0.0.1:2/b c\"");
  EXPECT_EQ(config.settings.ChannelHosts, (std::vector<std::string>{"127.0.0.1:1", "127.0.0.1:2"}));
  EXPECT_EQ(config.settings.CustomTitle, "\xe7\xa4\xba\xe4\xbe\x8b Title");
  EXPECT_EQ(config.settings.CustomTitleColor, 0x0040BF59);
}

TEST(ConfigFault, WriterKilledAtRandomMomentsNeverDamagesTheFile) {
  TempConfig config;
  const std::string folder = config.settings.AppDir;
  std::mt19937 random(20240615);
  constexpr int kKills = 40;
  int waited_for_a_write = 0;
  size_t temporary_files = 0;

  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    // Every fourth round starts without ChannelIndex, so the key is added as well as changed.
    const bool fresh = kill_number % 4 == 0;
    if (fresh) config.Write(kKeptText);
    // Until a write has finished, the key may still be missing.
    const bool had_index =
        TIniFile(config.Path()).ReadString("System", "ChannelIndex", "<none>") != "<none>";

    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      close(pipe_ends[0]);
      WriteForever(config.settings, pipe_ends[1]);
    }
    close(pipe_ends[1]);
    // Half of the kills come only after a finished write, the others at any moment from the
    // start, even before the first write.
    if (random() % 2 == 0) {
      char done = 0;
      if (read(pipe_ends[0], &done, 1) == 1) ++waited_for_a_write;
    }
    SleepMicroseconds(static_cast<long>(random() % 3000));
    ASSERT_EQ(kill(writer, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    close(pipe_ends[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer stopped by itself, status " << status;

    const FolderState state = Look(folder);
    ASSERT_TRUE(state.has_config) << "kill " << kill_number;
    EXPECT_TRUE(state.others.empty()) << state.others.front();
    // A killed writer may leave its temporary file behind, one at most for each kill.
    ASSERT_LE(state.temporary_files, temporary_files + 1) << "kill " << kill_number;
    temporary_files = state.temporary_files;
    ASSERT_NO_FATAL_FAILURE(ExpectIntact(config, !had_index)) << "kill " << kill_number;
  }

  std::cout << "[ kills    ] " << kKills << " kills, " << waited_for_a_write
            << " after a finished write; " << temporary_files
            << " temporary files left by killed writers\n";
  RecordProperty("kills", kKills);
  RecordProperty("temporary_files_left", static_cast<int>(temporary_files));
}

// ---- Files that are not what they should be ----

struct Loaded {
  std::string urls{DefaultChannelUrls};
  std::string title;
  TColor color = 0;
  int32_t index = 0;
  std::string error;  // the conversion error, when loading stops at one
};

struct BadFile {
  const char* name;
  std::function<void(const std::string& path)> make;
  Loaded expected;
};

void PrintTo(const BadFile& bad, std::ostream* out) {
  *out << bad.name;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::function<void(const std::string&)> Text(std::string bytes) {
  return [bytes](const std::string& path) { WriteBytes(path, bytes); };
}

// Big contents are made only by the test that writes them, not when the program starts.
std::function<void(const std::string&)> Generated(std::function<std::string()> bytes) {
  return [bytes](const std::string& path) { WriteBytes(path, bytes()); };
}

constexpr size_t kFiftyMegabytes = 50u * 1024 * 1024;

std::string Repeated(const std::string& piece, size_t total_bytes) {
  std::string text;
  text.reserve(total_bytes + piece.size());
  while (text.size() < total_bytes) text += piece;
  return text;
}

std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

const std::string kTitleCharacter = "\xe6\xa0\x87";  // three bytes in UTF-8

// A file that holds these values; the channel URLs are the default ones.
Loaded Holding(std::string title, TColor color, int32_t index) {
  Loaded loaded;
  loaded.title = std::move(title);
  loaded.color = color;
  loaded.index = index;
  return loaded;
}

// A file whose loading stops at a conversion error with this message.
Loaded Failing(std::string error) {
  Loaded loaded;
  loaded.error = std::move(error);
  return loaded;
}

const BadFile kBadFiles[] = {
    {"EmptyFile", Text(""), {}},
    {"FiftyMegabytesOfLinesWithoutEquals", Generated([] {
       return Repeated("a line without an equals sign, nothing else\n", kFiftyMegabytes) +
              "[System]\nChannelIndex=2\n";
     }),
     Holding("", 0, 2)},
    {"FiftyMegabytesInOneLine", Generated([] { return std::string(kFiftyMegabytes, 'x'); }), {}},
    {"FiftyMegabytesOfSectionHeaders",
     Generated([] { return Repeated("[System]\n", kFiftyMegabytes); }),
     {}},
    {"FiftyMegabyteTitleIsCut", Generated([] {
       return "[Custom]\nTitle=" + Repeated(kTitleCharacter, kFiftyMegabytes) + "\n";
     }),
     Holding(Repeated(kTitleCharacter, 2046), 0, 0)},
    {"BinaryData", Generated([] { return RandomBytes(1 << 20, 1); }), {}},
    {"BinaryDataAroundTheKeys", Generated([] {
       return RandomBytes(1 << 20, 2) + "\n[System]\nChannelIndex=2\n" + RandomBytes(1 << 20, 3);
     }),
     Holding("", 0, 2)},
    {"OnlyNulBytes", Generated([] { return std::string(1 << 16, '\0'); }), {}},
    {"NulBytesEndValues",
     Text(
         "[System]\0junk\nChannelIndex=2\0 9\n[Custom]\nTitle=ab\0cd\nTitleColor=clRed\0clBlue\n"s),
     Holding("ab", 0x0000FF, 2)},
    {"NulByteInASectionName", Text("[Sys\0tem]\nChannelIndex=2\n"s), {}},
    {"LinesWithoutEquals",
     Text("[System]\nChannelIndex\nChannelIndex 2\n2\n[Custom]\nTitle\nTitleColor clRed\n"),
     {}},
    {"DuplicateSectionsFirstCounts",
     Text("[System]\nChannelIndex=1\n[Custom]\nTitle=first\n"
          "[System]\nChannelIndex=2\n[custom]\nTitle=second\nTitleColor=clRed\n"),
     Holding("first", 0, 1)},
    {"DuplicateKeysFirstCounts", Text("[System]\nChannelIndex=1\nchannelindex=2\nCHANNELINDEX=x\n"),
     Holding("", 0, 1)},
    {"BadIndexIsTheConversionError", Text("[System]\nChannelIndex=1e3\n"),
     Failing("'1e3' is not a valid integer value")},
    {"BinaryColourIsTheConversionError", Text("[Custom]\nTitleColor=\x01\x02\xff\n"),
     // Not UTF-8, so the file is read as GB18030, where the lone 0xFF is undefined.
     Failing("'\x01\x02\xef\xbf\xbd' is not a valid integer value")},
    {"DirectoryInItsPlace", [](const std::string& path) { fs::create_directory(path); }, {}},
    {"FifoInItsPlace",
     [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
     {}},
    {"SymbolicLinkToItself", [](const std::string& path) { fs::create_symlink(path, path); }, {}},
};

class ConfigBadFile : public testing::TestWithParam<BadFile> {};

TEST_P(ConfigBadFile, LoadsDefaultsOrWhatItHoldsOrFailsToConvert) {
  TempConfig config;
  GetParam().make(config.Path());
  const Loaded& expected = GetParam().expected;

  std::string error;
  try {
    LoadConfig(config.settings);
  } catch (const EConvertError& conversion) {
    error = conversion.what();
  }
  EXPECT_EQ(error, expected.error);
  EXPECT_EQ(config.settings.ChannelUrlsText, expected.urls);
  EXPECT_EQ(config.settings.CustomTitle, expected.title);
  if (!expected.error.empty()) return;
  EXPECT_EQ(config.settings.CustomTitleColor, expected.color);
  EXPECT_EQ(config.settings.SelectedChannelIndex, expected.index);
  EXPECT_EQ(config.settings.ChannelHosts,
            (std::vector<std::string>{"www.cobalune.com", "www.cobalune.cn", "www.cobalune.net"}));

  // Saving the index afterwards keeps every value the file held; only a folder in the file's
  // place cannot be replaced.
  config.settings.SelectedChannelIndex = 1;
  std::error_code ignored;
  if (fs::is_directory(config.Path(), ignored)) {
    try {
      SaveChannelIndex(config.settings);
      ADD_FAILURE() << "a write over a folder succeeded";
    } catch (const EIniFileException& failure) {
      EXPECT_EQ(std::string(failure.what()), "Unable to write to " + config.Path());
    }
    EXPECT_TRUE(fs::is_directory(config.Path(), ignored));
    EXPECT_EQ(
        std::distance(fs::directory_iterator(config.settings.AppDir), fs::directory_iterator()), 1)
        << "a temporary file was left behind";
    return;
  }
  SaveChannelIndex(config.settings);
  config.settings.SelectedChannelIndex = -5;
  LoadConfig(config.settings);
  EXPECT_EQ(config.settings.SelectedChannelIndex, 1);
  EXPECT_EQ(config.settings.CustomTitle, expected.title);
  EXPECT_EQ(config.settings.CustomTitleColor, expected.color);
}

INSTANTIATE_TEST_SUITE_P(Files, ConfigBadFile, testing::ValuesIn(kBadFiles),
                         [](const testing::TestParamInfo<BadFile>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace cobalune
