// The titles of the engine layer's error pages and the login window's failure phrases: every
// page for a failed load is one the failover recognises.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "FailureTitles.h"
#include "Main.h"

namespace cobalune {
namespace {

bool RecognisedAsFailure(std::string_view title) {
  return std::any_of(ErrorTitlePhrases.begin(), ErrorTitlePhrases.end(),
                     [title](std::string_view phrase) { return title.find(phrase) != title.npos; });
}

TEST(FailureTitles, EveryErrorPageIsRecognisedAsAFailure) {
  for (LoadFailure failure : kLoadFailures)
    EXPECT_TRUE(RecognisedAsFailure(FailureTitle(failure))) << FailureTitle(failure);
  // A page process that keeps ending completes without a page, under this title.
  EXPECT_TRUE(RecognisedAsFailure(kCannotDisplayTitle));
}

TEST(FailureTitles, EachFailureHasItsTitle) {
  const struct {
    LoadFailure failure;
    std::string_view title;
  } cases[] = {
      {LoadFailure::kNetwork, "无法显示该网页"},
      {LoadFailure::kNotFound, "无法找到该页"},
      {LoadFailure::kServerError, "无法显示该网页"},
      {LoadFailure::kCrashed, "无法显示该网页"},
  };
  ASSERT_EQ(std::size(cases), kLoadFailures.size());
  for (const auto& c : cases) EXPECT_EQ(FailureTitle(c.failure), c.title) << c.title;
}

TEST(FailureTitles, PhrasesAreTheErrorPagesAndTheServersInTestOrder) {
  const std::string_view expected[] = {"无法显示该网页", "导航已取消", "无法找到资源",
                                       "The resource cannot be found", "无法找到该页"};
  ASSERT_EQ(std::size(expected), ErrorTitlePhrases.size());
  for (size_t i = 0; i < ErrorTitlePhrases.size(); ++i)
    EXPECT_EQ(ErrorTitlePhrases[i], expected[i]) << i;
}

}  // namespace
}  // namespace cobalune
