/*
 * Finds the system-wide config.ini and lays the user's file over it. TLayeredIni reads its files
 * once, when constructed, and answers each lookup from those copies.
 */
#include "SystemConfig.h"

#include <unistd.h>

#include <cstdlib>

namespace cobalune {

std::string SystemConfigFileName() {
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  const std::string_view list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/etc/xdg";
  std::size_t begin = 0;
  // With "<=", a trailing ':' yields one last empty entry, which is skipped; begin then passes
  // size() and the loop ends.
  while (begin <= list.size()) {
    std::size_t end = list.find(':', begin);
    if (end == std::string_view::npos) end = list.size();
    std::string dir(list.substr(begin, end - begin));
    begin = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    while (dir.size() > 1 && dir.ends_with('/')) dir.pop_back();
    const std::string file = dir + (dir == "/" ? "" : "/") + "cobalune/config.ini";
    if (::access(file.c_str(), F_OK) == 0) return file;
  }
  return {};
}

TLayeredIni::TLayeredIni(const std::string& user_file, const std::string& system_file)
    : user_(user_file) {
  if (!system_file.empty() && system_file != user_file) system_.emplace(system_file);
}

std::string TLayeredIni::ReadString(std::string_view section, std::string_view key,
                                    std::string_view default_value) const {
  // Asks for the key, not for a non-empty value, so an empty user value still hides the
  // system-wide one.
  if (system_ && !user_.HasKey(section, key))
    return system_->ReadString(section, key, default_value);
  return user_.ReadString(section, key, default_value);
}

}  // namespace cobalune
