// The rules of recovery: what a reload does, when a channel may be given up early, when the
// network's return retries, how far history reaches.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "RecoveryRules.h"

namespace cobalune {
namespace {

TEST(RecoveryRules, ReloadRetriesWhileThePanelShowsAndRestartsAPendingChannelLoad) {
  EXPECT_EQ(DecideReload(true, false), ReloadAction::kRetrySequence);
  EXPECT_EQ(DecideReload(false, true), ReloadAction::kRestartChannelLoad);
  EXPECT_EQ(DecideReload(false, false), ReloadAction::kReloadPage);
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
  using Window = NetworkReturn::Window;
  using Level = NetworkLevel;
  constexpr Window kNet = Window::kPanelNetwork;
  const struct {
    const char* what;
    Level initially;
    std::vector<std::pair<Level, Window>> reports;
    std::vector<bool> retries;
  } cases[] = {
      {"starts offline, comes back", Level::kNone, {{Level::kFull, kNet}}, {true}},
      {"available again and again",
       Level::kNone,
       {{Level::kFull, kNet}, {Level::kFull, kNet}, {Level::kFull, kNet}},
       {true, false, false}},
      {"two returns",
       Level::kFull,
       {{Level::kNone, kNet}, {Level::kFull, kNet}, {Level::kNone, kNet}, {Level::kFull, kNet}},
       {false, true, false, true}},
      {"limited to full", Level::kLimited, {{Level::kFull, kNet}}, {true}},
      {"none to limited", Level::kNone, {{Level::kLimited, kNet}}, {true}},
      {"full to limited", Level::kFull, {{Level::kLimited, kNet}}, {false}},
      {"a panel for another failure",
       Level::kNone,
       {{Level::kFull, Window::kPanelOtherFailure}},
       {false}},
      {"the return passed while a page showed",
       Level::kNone,
       {{Level::kFull, Window::kPage}, {Level::kFull, kNet}},
       {false, false}},
      {"the return passed while a load ran: held for its panel",
       Level::kNone,
       {{Level::kFull, Window::kLoading}},
       {false}},
      {"going away never retries", Level::kFull, {{Level::kNone, kNet}}, {false}},
  };
  for (const auto& c : cases) {
    NetworkReturn network(c.initially);
    std::vector<bool> retries;
    for (const auto& [level, window] : c.reports)
      retries.push_back(network.Reported(level, window).retry);
    EXPECT_EQ(retries, c.retries) << c.what;
  }
}

TEST(RecoveryRules, TheRetriesAfterAReturnGrowApartThenStop) {
  using Decision = NetworkReturn::Decision;
  NetworkReturn network(NetworkLevel::kNone);
  // Held while a load ran: the panel it ends on retries at once.
  EXPECT_EQ(network.Reported(NetworkLevel::kFull, NetworkReturn::Window::kLoading), Decision{});
  EXPECT_EQ(network.PanelShown(true), (Decision{true, std::chrono::milliseconds{0}}));
  std::vector<Decision> after;
  for (int i = 0; i < 5; ++i) after.push_back(network.PanelShown(true));
  const Decision none{};
  EXPECT_EQ(after, (std::vector<Decision>{{true, NetworkReturn::kRetryGaps[0]},
                                          {true, NetworkReturn::kRetryGaps[1]},
                                          {true, NetworkReturn::kRetryGaps[2]},
                                          none,
                                          none}));
  for (size_t i = 1; i < NetworkReturn::kRetryGaps.size(); ++i)
    EXPECT_GT(NetworkReturn::kRetryGaps[i], NetworkReturn::kRetryGaps[i - 1]);

  // Another kind of failure, a page or the user's own step ends the series.
  for (bool by_failure : {true, false}) {
    NetworkReturn again(NetworkLevel::kNone);
    EXPECT_TRUE(again.Reported(NetworkLevel::kFull, NetworkReturn::Window::kPanelNetwork).retry);
    if (by_failure)
      EXPECT_FALSE(again.PanelShown(false).retry);
    else
      again.Settled();
    EXPECT_FALSE(again.PanelShown(true).retry) << by_failure;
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
