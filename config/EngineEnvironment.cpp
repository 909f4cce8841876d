#include "EngineEnvironment.h"

#include <algorithm>
#include <cstdlib>

namespace cobalune {
namespace {

std::vector<std::string>& SetSoFar() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

bool SetForEngineUnlessSet(const char* name, const char* value) {
  if (std::getenv(name)) return false;
  ::setenv(name, value, 1);
  std::vector<std::string>& names = SetSoFar();
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  return true;
}

std::vector<std::string> VariablesSetForEngine() {
  return SetSoFar();
}

}  // namespace cobalune
