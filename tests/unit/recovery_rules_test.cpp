// The rules of recovery: what a reload does, when a channel may be given up early, when the
// network's return retries, how far history reaches.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "RecoveryRules.h"

namespace cobalune {
namespace {

TEST(RecoveryRules, ReloadRetriesOnlyWhileThePanelShows) {
  EXPECT_EQ(DecideReload(true), ReloadAction::kRetrySequence);
  EXPECT_EQ(DecideReload(false), ReloadAction::kReloadPage);
}

TEST(RecoveryRules, AnotherChannelOnlyDuringTheSequenceBeforeItsLastChannel) {
  const struct {
    bool first_load;
    int switches;
    bool another;
  } cases[] = {
      {true, 0, true}, {true, 1, true}, {true, 2, false}, {false, 0, false}, {false, 1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SequenceHasAnotherChannel(c.first_load, c.switches), c.another)
        << c.first_load << " " << c.switches;
}

TEST(RecoveryRules, NetworkReturnRetriesOncePerReturn) {
  const struct {
    const char* what;
    bool initially;
    std::vector<std::pair<bool, bool>> reports;  // available, panel for a network failure
    std::vector<bool> retries;
  } cases[] = {
      {"starts offline, comes back", false, {{true, true}}, {true}},
      {"available again and again",
       false,
       {{true, true}, {true, true}, {true, true}},
       {true, false, false}},
      {"two returns",
       true,
       {{false, true}, {true, true}, {false, true}, {true, true}},
       {false, true, false, true}},
      {"no panel for the network", false, {{true, false}}, {false}},
      {"the return passed while a page showed",
       false,
       {{true, false}, {true, true}},
       {false, false}},
      {"going away never retries", true, {{false, true}}, {false}},
  };
  for (const auto& c : cases) {
    NetworkReturn network(c.initially);
    std::vector<bool> retries;
    for (const auto& [available, panel] : c.reports)
      retries.push_back(network.Changed(available, panel));
    EXPECT_EQ(retries, c.retries) << c.what;
  }
}

TEST(RecoveryRules, HistoryStaysAmongTheChannelsPages) {
  const struct {
    const char* what;
    HistoryMove move;
    std::optional<int> steps_back;
    int forward;
    bool allowed;
  } cases[] = {
      {"back from the channel's own page", HistoryMove::kBack, 0, 0, false},
      {"back to the channel's page", HistoryMove::kBack, 1, 0, true},
      {"back within the channel", HistoryMove::kBack, 3, 2, true},
      {"back, the channel's page not in history", HistoryMove::kBack, std::nullopt, 0, false},
      {"forward within the channel", HistoryMove::kForward, 0, 1, true},
      {"forward with nothing ahead", HistoryMove::kForward, 2, 0, false},
      {"forward, the channel's page not in history", HistoryMove::kForward, std::nullopt, 3, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HistoryMoveAllowed(c.move, c.steps_back, c.forward), c.allowed) << c.what;
}

}  // namespace
}  // namespace cobalune
