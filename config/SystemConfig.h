// The system-wide config.ini an administrator puts in the desktop's configuration folders
// (/etc/xdg/cobalune/config.ini, or where XDG_CONFIG_DIRS says), under the user's own
// config.ini key by key. The program only reads it: every write goes to the user's file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ProfileFile.h"

namespace cobalune {

// cobalune/config.ini in the first folder of $XDG_CONFIG_DIRS (by default /etc/xdg) that holds
// one; empty when none does. Relative folders in the list are ignored.
std::string SystemConfigFileName();

// The configuration as the program reads it: a key in the user's file has the user's value
// (an empty one too); a key the user's file lacks has the system-wide file's value; a key in
// neither has the default.
class TLayeredIni {
 public:
  // user_file: the config.ini the program writes; system_file: SystemConfigFileName(), or
  // empty for none. The system-wide file is skipped when it is the user's file itself.
  TLayeredIni(const std::string& user_file, const std::string& system_file);

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;

 private:
  TIniFile user_;
  std::optional<TIniFile> system_;
};

}  // namespace cobalune
