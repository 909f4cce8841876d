#include "EngineAllocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace cobalune {
namespace {

TEST(EngineAllocator, TheUsersTunablesAreLeftAsTheyAre) {
  const struct {
    std::optional<std::string> inherited;
    std::optional<std::string> value;
  } cases[] = {
      {std::nullopt, std::string(kEngineAllocatorTunables)},
      {std::string("glibc.malloc.arena_max=2"), std::nullopt},
      {std::string(""), std::nullopt},  // an empty list is the user's too
  };
  for (const auto& c : cases)
    EXPECT_EQ(EngineAllocatorTunables(c.inherited), c.value) << c.inherited.value_or("(unset)");
}

TEST(EngineAllocator, IsSetForTheProcessesStartedLaterAndToldToTheHandOff) {
  const char* before = std::getenv(kGlibcTunablesVariable);
  const std::optional<std::string> kept =
      before ? std::optional<std::string>(before) : std::nullopt;

  ::unsetenv(kGlibcTunablesVariable);
  TuneEngineAllocator();
  ASSERT_NE(std::getenv(kGlibcTunablesVariable), nullptr);
  EXPECT_STREQ(std::getenv(kGlibcTunablesVariable), kEngineAllocatorTunables);
  EXPECT_TRUE(EngineAllocatorTuned());

  ::setenv(kGlibcTunablesVariable, "glibc.malloc.arena_max=2", 1);
  TuneEngineAllocator();
  EXPECT_STREQ(std::getenv(kGlibcTunablesVariable), "glibc.malloc.arena_max=2");
  EXPECT_FALSE(EngineAllocatorTuned());

  if (kept)
    ::setenv(kGlibcTunablesVariable, kept->c_str(), 1);
  else
    ::unsetenv(kGlibcTunablesVariable);
}

}  // namespace
}  // namespace cobalune
