// The profile-file reader and writer. The input names a section (first line), a key (second
// line) and a value (third line); the rest is config.ini as found on disk. Reading any file must
// not fail; writing the value must read back identical, and every other key of the file must
// read as before. A second write of the same value must leave the file as it is.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Encoding.h"
#include "Errors.h"
#include "FuzzCheck.h"
#include "ProfileFile.h"

namespace {

using cobalune::fuzz::AsText;
using cobalune::fuzz::SameAscii;
using cobalune::fuzz::TakeLine;

constexpr size_t kMaxValueBytes = 2047;

// A private folder for config.ini, in memory when the system has /dev/shm: the writer syncs
// every file it writes.
// Never freed, so the clean-up at exit can still use it.
const std::string& Folder() {
  static const std::string* folder = [] {
    std::string base = "/dev/shm";
    if (access(base.c_str(), W_OK) != 0) {
      const char* tmp = std::getenv("TMPDIR");
      base = tmp ? tmp : "/tmp";
    }
    auto* path = new std::string(base + "/cobalune-fuzz-XXXXXX");
    if (mkdtemp(path->data()) == nullptr) std::abort();
    std::atexit([] {
      unlink((Folder() + "/config.ini").c_str());
      rmdir(Folder().c_str());
    });
    return path;
  }();
  return *folder;
}

std::string FileName() {
  return Folder() + "/config.ini";
}

void WriteFile(std::string_view bytes) {
  int fd = open(FileName().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  close(fd);
}

std::string ReadFile() {
  std::string bytes;
  int fd = open(FileName().c_str(), O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  char buffer[65536];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<size_t>(got));
  close(fd);
  return bytes;
}

// Nothing but config.ini may be left in the folder after a write.
size_t FolderEntries() {
  size_t count = 0;
  DIR* dir = opendir(Folder().c_str());
  FUZZ_CHECK(dir != nullptr);
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  closedir(dir);
  return count;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view UpToNul(std::string_view s) {
  return s.substr(0, s.find('\0'));
}

// A name the program could use: one line of UTF-8 that a line of the file cannot take for a
// section header, a comment or part of a value.
bool IsPlainName(std::string_view name, bool key) {
  if (!cobalune::IsValidUtf8(name)) return false;
  if (name.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return false;
  if (!key) return name.find(']') == std::string_view::npos;
  std::string_view trimmed = Trim(name);
  return name.find('=') == std::string_view::npos && !trimmed.starts_with(';') &&
         !trimmed.starts_with('[');
}

struct Name {
  std::string section, key;
};

// Every section and key name the file seems to hold, judged loosely: a name that is no key
// reads as the default before and after, which is fine too.
std::vector<Name> KeysOf(std::string_view raw) {
  std::string text = cobalune::IsValidUtf8(raw) ? std::string(raw) : cobalune::Gb18030ToUtf8(raw);
  std::vector<Name> names;
  std::string section;
  std::string_view rest = text;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);  // a byte order mark
  while (!rest.empty() && names.size() < 64) {
    std::string_view line = Trim(TakeLine(rest));
    if (line.starts_with('[') && line.find(']') != std::string_view::npos) {
      section = Trim(line.substr(1, line.find(']') - 1));
    } else if (line.find('=') != std::string_view::npos) {
      names.push_back({section, std::string(Trim(line.substr(0, line.find('='))))});
    }
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = AsText(data, size);
  const std::string_view section = TakeLine(input);
  const std::string_view key = TakeLine(input);
  const std::string_view value = TakeLine(input);
  const std::string_view file = input;

  WriteFile(file);
  const std::vector<Name> names = KeysOf(file);
  std::vector<std::string> before;
  {
    cobalune::TIniFile ini(FileName());
    for (const auto& name : names) before.push_back(ini.ReadString(name.section, name.key, "\x01"));
    const std::string read = ini.ReadString(section, key, "");
    FUZZ_CHECK(read.size() <= kMaxValueBytes && cobalune::IsValidUtf8(read));
    FUZZ_CHECK(read.find('\0') == std::string::npos);
    ini.WriteString(section, key, value);
  }
  FUZZ_CHECK(FolderEntries() == 1);

  // The program's text is UTF-8 and its names are plain; for those the write reads back.
  if (!IsPlainName(section, false) || !IsPlainName(key, true) || !cobalune::IsValidUtf8(value))
    return 0;
  // A carriage return is written as a blank, so it cannot end the line.
  std::string written(UpToNul(value));
  for (char& c : written)
    if (c == '\r') c = ' ';
  const std::string expected =
      written.substr(0, cobalune::Utf8PrefixLength(written, kMaxValueBytes));
  {
    cobalune::TIniFile ini(FileName());
    FUZZ_CHECK(ini.ReadString(section, key, "\x01") == expected);
    for (size_t i = 0; i < names.size(); ++i) {
      std::string_view other_section = Trim(UpToNul(names[i].section));
      std::string_view other_key = Trim(UpToNul(names[i].key));
      if (SameAscii(other_section, Trim(section)) && SameAscii(other_key, Trim(key))) continue;
      FUZZ_CHECK(ini.ReadString(names[i].section, names[i].key, "\x01") == before[i]);
    }
  }

  const std::string once = ReadFile();
  cobalune::TIniFile(FileName()).WriteString(section, key, value);
  FUZZ_CHECK(ReadFile() == once);
  return 0;
}
