#include "ProfileFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "AsciiText.h"
#include "Encoding.h"
#include "Errors.h"

namespace cobalune {

namespace {

// Longest value a read gives back: the old profile functions filled a 2048-byte buffer.
constexpr std::size_t kMaxValueBytes = 2047;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Held from a write's read of the file to its rename: a write is a read-modify-write of the
// whole file, and two at once (the window's thread and a worker) would lose one's key.
std::mutex write_lock;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Names and values are C strings to the callers of the old profile functions: a NUL ends them.
std::string_view UpToNul(std::string_view s) {
  return s.substr(0, s.find('\0'));
}

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

// Where a section and a key were found in the text. Offsets are byte offsets into the text.
struct Lookup {
  bool section_found = false;
  // Where a new key of the section goes: after the section's last non-blank line.
  std::size_t insert_at = 0;
  bool key_found = false;
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
};

// One pass over the lines, stopping at the key. Only the first section with the name counts, and
// in it the first line with the key.
Lookup Find(std::string_view text, std::string_view section, std::string_view key) {
  Lookup found;
  bool inside = false;
  std::size_t pos = text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
  while (pos < text.size()) {
    std::size_t newline = text.find('\n', pos);
    std::size_t line_end = newline == std::string_view::npos ? text.size() : newline;
    std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view line = text.substr(pos, line_end - pos);
    std::string_view content = Trim(line);

    if (!content.empty() && content.front() == '[') {
      std::size_t close = content.find(']');
      if (close != std::string_view::npos) {
        if (inside) return found;  // the section ended without the key
        if (SameTextIgnoringCase(Trim(content.substr(1, close - 1)), section)) {
          inside = true;
          found.section_found = true;
          found.insert_at = next;
        }
        pos = next;
        continue;
      }
    }

    if (inside && !content.empty()) {
      found.insert_at = next;
      std::size_t equals = content.find('=');
      if (content.front() != ';' && equals != std::string_view::npos &&
          SameTextIgnoringCase(Trim(content.substr(0, equals)), key)) {
        std::string_view value = Trim(content.substr(equals + 1));
        std::size_t content_offset = static_cast<std::size_t>(content.data() - text.data());
        found.key_found = true;
        found.value_begin = value.empty() ? content_offset + content.size()
                                          : static_cast<std::size_t>(value.data() - text.data());
        found.value_end = found.value_begin + value.size();
        return found;
      }
    }
    pos = next;
  }
  return found;
}

// The line break the file already uses; "\n" for a new file.
std::string_view LineBreakOf(std::string_view text) {
  std::size_t newline = text.find('\n');
  if (newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r') return "\r\n";
  return "\n";
}

bool EndsWithBlankLine(std::string_view text) {
  if (text.empty()) return true;
  if (text.back() != '\n') return false;
  text.remove_suffix(1);
  std::size_t start = text.rfind('\n');
  std::string_view last = start == std::string_view::npos ? text : text.substr(start + 1);
  return Trim(last).empty();
}

// The value as a line holds it so that a read gives it back unchanged.
std::string StoredValue(std::string_view value) {
  std::string stored(UpToNul(value));
  for (char& c : stored)
    if (c == '\r' || c == '\n') c = ' ';
  bool needs_quotes =
      !stored.empty() &&
      (IsBlank(stored.front()) || IsBlank(stored.back()) ||
       (stored.size() >= 2 && IsQuote(stored.front()) && stored.back() == stored.front()));
  if (needs_quotes) stored = '"' + stored + '"';
  return stored;
}

std::string ReadWholeFile(const std::string& path) {
  // O_NONBLOCK: a FIFO in the file's place must not hang the program; it reads as empty.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  std::string data;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    if (info.st_size > 0) data.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        data.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0) {
        break;
      } else if (errno != EINTR) {
        data.clear();  // unreadable: all defaults
        break;
      }
    }
  }
  ::close(fd);
  return data;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The process's file creation mask, read without changing it (umask() would, for a moment, for
// every thread).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 022;
}

// Writes through a symbolic link to its target, so the link itself survives.
std::string WriteTarget(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      std::string target(resolved);
      std::free(resolved);
      return target;
    }
  }
  return path;
}

// A temporary file beside the target, filled and flushed, then renamed over it: readers see the
// old file or the new one, never a part.
bool ReplaceFile(const std::string& path, std::string_view data) {
  const std::string target = WriteTarget(path);
  std::size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = (slash == std::string::npos ? std::string() : folder) + "." + base + ".XXXXXX";

  mode_t mode;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    mode = info.st_mode & 07777;
  } else {
    mode = 0666 & ~CurrentUmask();
  }

  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable; the new file is in place either way.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// The file's text as UTF-8.
std::string ReadText(const std::string& path) {
  std::string text = ReadWholeFile(path);
  if (!IsValidUtf8(text)) text = Gb18030ToUtf8(text);
  return text;
}

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)), text_(ReadText(path_)) {}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view default_value) const {
  Lookup found = Find(text_, Trim(UpToNul(section)), Trim(UpToNul(key)));
  if (!found.key_found)
    return std::string(default_value.substr(0, Utf8PrefixLength(default_value, kMaxValueBytes)));

  std::string_view value =
      std::string_view(text_).substr(found.value_begin, found.value_end - found.value_begin);
  value = UpToNul(value);
  if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front()) {
    value.remove_prefix(1);
    value.remove_suffix(1);
  }
  return std::string(value.substr(0, Utf8PrefixLength(value, kMaxValueBytes)));
}

bool TIniFile::HasKey(std::string_view section, std::string_view key) const {
  return Find(text_, Trim(UpToNul(section)), Trim(UpToNul(key))).key_found;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(UpToNul(section));
  key = Trim(UpToNul(key));
  const std::string stored = StoredValue(value);

  const std::lock_guard<std::mutex> hold(write_lock);
  // What another writer put there since this object read the file stays.
  text_ = ReadText(path_);
  const std::string_view line_break = LineBreakOf(text_);
  Lookup found = Find(text_, section, key);
  // The key already holds exactly this value: the file stays as it is (no rename, no sync).
  if (found.key_found && std::string_view(text_).substr(
                             found.value_begin, found.value_end - found.value_begin) == stored)
    return;

  std::string updated;
  if (found.key_found) {
    // Only the value's bytes change; the key's spelling and the line's spacing stay.
    updated.reserve(text_.size() + stored.size());
    updated.append(text_, 0, found.value_begin);
    updated += stored;
    updated.append(text_, found.value_end);
  } else {
    std::string line;
    std::size_t at;
    if (found.section_found) {
      at = found.insert_at;
    } else {
      at = text_.size();
      if (!EndsWithBlankLine(text_)) line += line_break;
      line += '[';
      line += section;
      line += ']';
      line += line_break;
    }
    line += key;
    line += '=';
    line += stored;
    line += line_break;
    // A last line without a line break gets one before anything is added after it.
    std::string prefix =
        (at > 0 && text_[at - 1] != '\n') ? std::string(line_break) : std::string();
    updated.reserve(text_.size() + prefix.size() + line.size());
    updated.append(text_, 0, at);
    updated += prefix;
    updated += line;
    updated.append(text_, at);
  }

  if (!ReplaceFile(path_, updated)) throw EIniFileException("Unable to write to " + path_);
  text_ = std::move(updated);
}

}  // namespace cobalune
