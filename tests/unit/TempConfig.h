// A fresh folder playing the executable's folder, so each test has its own config.ini, and the
// settings that read it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Utils.h"

namespace cobalune::test {

class TempConfig {
 public:
  TempConfig() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "cobalune-test-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    settings.AppDir = dir_ + "/";
  }
  ~TempConfig() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    FinalizeUtils(settings);
  }
  TempConfig(const TempConfig&) = delete;
  TempConfig& operator=(const TempConfig&) = delete;

  std::string Path() const { return settings.AppDir + "config.ini"; }
  void Write(const std::string& text) const { std::ofstream(Path(), std::ios::binary) << text; }
  std::string Read() const {
    std::ifstream in(Path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  bool Exists() const { return std::filesystem::exists(Path()); }

  Settings settings;  // AppDir is the folder

 private:
  std::string dir_;
};

}  // namespace cobalune::test
