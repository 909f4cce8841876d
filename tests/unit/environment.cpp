// What every unit test's process sees: no system-wide config.ini of the machine. The folder list
// is set before main; tests of the system-wide file set their own for their length.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const bool kNoSystemConfig = [] {
  const std::string none =
      (std::filesystem::temp_directory_path() / "cobalune-unit-tests-no-system-config").string();
  return ::setenv("XDG_CONFIG_DIRS", none.c_str(), 1) == 0;
}();

}  // namespace
