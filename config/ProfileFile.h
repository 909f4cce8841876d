// config.ini as Windows profile files behave: "[Section]" lines and "key=value" lines.
// Sections and keys match without regard to ASCII letter case and the first match wins.
// A value comes back without surrounding blanks and without one pair of enclosing quotes,
// cut to 2047 bytes. A write changes only its own key, keeps every other line, creates the
// file on first use, and replaces the file atomically (temporary file, then rename). A write
// that would leave the file as it is (the key already holds exactly that value) writes nothing.
// Writes are safe from any thread: each reads the file again and replaces it under one lock of
// the process, so writers of the same file never lose each other's keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cobalune {

class TIniFile {
 public:
  // Reads the file once; a missing, unreadable or odd file reads as empty. A file that is not
  // valid UTF-8 is decoded as GB18030.
  explicit TIniFile(std::string path);

  const std::string& FileName() const { return path_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;
  // Whether the file has the key in the section (with any value, an empty one too).
  bool HasKey(std::string_view section, std::string_view key) const;
  // Reads the file again, sets the key and replaces the file (see above); afterwards the object
  // reads the file as written. Throws EIniFileException("Unable to write to <path>") when the
  // file cannot be written.
  // Line breaks in the value are written as blanks, so a value can never start a new line.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

 private:
  std::string path_;
  std::string text_;  // the file as last read or written, UTF-8
};

}  // namespace cobalune
