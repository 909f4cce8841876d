#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "EngineAllocator.h"
#include "EngineEnvironment.h"

namespace cobalune {
namespace {

// Keeps a variable of the test process's environment and puts it back.
class KeptVariable {
 public:
  explicit KeptVariable(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~KeptVariable() {
    if (value_)
      ::setenv(name_, value_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

bool SetForEngine(const std::string& name) {
  const std::vector<std::string> names = VariablesSetForEngine();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The variable a user set, even to nothing, stays theirs, and the desktop's programs are not
// told to go without it.
TEST(EngineEnvironment, AVariableIsSetOnlyWhereTheUserLeftItUnset) {
  const struct {
    const char* name;
    std::optional<std::string> inherited;
    std::string expected;
    bool set;
  } cases[] = {
      {"COBALUNE_TEST_ENGINE_UNSET", std::nullopt, "engine", true},
      {"COBALUNE_TEST_ENGINE_USERS", std::string("users"), "users", false},
      {"COBALUNE_TEST_ENGINE_EMPTY", std::string(""), "", false},
  };
  for (const auto& c : cases) {
    KeptVariable kept(c.name);
    if (c.inherited)
      ::setenv(c.name, c.inherited->c_str(), 1);
    else
      ::unsetenv(c.name);
    EXPECT_EQ(SetForEngineUnlessSet(c.name, "engine"), c.set) << c.name;
    ASSERT_NE(std::getenv(c.name), nullptr) << c.name;
    EXPECT_EQ(std::getenv(c.name), c.expected) << c.name;
    EXPECT_EQ(SetForEngine(c.name), c.set) << c.name;
  }
}

TEST(EngineEnvironment, TheAllocatorCacheIsOneOfThem) {
  KeptVariable kept(kGlibcTunablesVariable);
  ::unsetenv(kGlibcTunablesVariable);
  TuneEngineAllocator();
  ASSERT_NE(std::getenv(kGlibcTunablesVariable), nullptr);
  EXPECT_STREQ(std::getenv(kGlibcTunablesVariable), kEngineAllocatorTunables);
  EXPECT_TRUE(SetForEngine(kGlibcTunablesVariable));
}

}  // namespace
}  // namespace cobalune
