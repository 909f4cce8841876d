// The boxes over the login window while it is not on the screen: before its first frame, while
// it is away for a hand-off, and once the browser has the product's address.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "WindowBoxes.h"

namespace cobalune {
namespace {

struct Step {
  enum Kind {
    kAsk,
    kWithdraw,
    kOpened,
    kClosed,
    kShown,
    kDrawn,
    kGone,
    kLeave,
    kBack,
    kHandedOff,
    kMayClose
  };
  Kind kind;
  BoxKind box = BoxKind::kError;
  const char* name = "";  // the box asked for or withdrawn
};

// Runs the steps; the log holds what the boxes did and what each question answered, in order.
std::vector<std::string> RunSteps(const std::vector<Step>& steps) {
  WindowBoxes boxes;
  std::vector<std::string> log;
  std::map<std::string, WindowBoxes::Ticket> tickets;
  for (const Step& step : steps) {
    const std::string name = step.name;
    switch (step.kind) {
      case Step::kAsk:
        tickets[name] = boxes.Ask(
            step.box, [&log, name] { log.push_back("show " + name); },
            [&log, name] { log.push_back("drop " + name); });
        break;
      case Step::kWithdraw:
        boxes.Withdraw(tickets[name]);
        break;
      case Step::kOpened:
        boxes.Opened(step.box);
        break;
      case Step::kClosed:
        boxes.Closed(step.box);
        break;
      case Step::kShown:
        boxes.Presence(WindowPresence::kComing);
        break;
      case Step::kDrawn:
        boxes.Presence(WindowPresence::kOnScreen);
        break;
      case Step::kGone:
        boxes.Presence(WindowPresence::kNotShown);
        break;
      case Step::kLeave:
        log.push_back(boxes.Leave() ? "leaves" : "stays");
        break;
      case Step::kBack:
        boxes.Back();
        break;
      case Step::kHandedOff:
        log.push_back(boxes.HandedOff() ? "closes" : "kept");
        break;
      case Step::kMayClose:
        log.push_back(boxes.MayClose() ? "closes" : "kept");
        break;
    }
  }
  return log;
}

using S = Step;
const Step kShown{S::kShown};
const Step kDrawn{S::kDrawn};
const Step kGone{S::kGone};
const Step kLeave{S::kLeave};
const Step kBack{S::kBack};
const Step kHandedOff{S::kHandedOff};
const Step kMayClose{S::kMayClose};
Step Ask(BoxKind kind, const char* name) {
  return {S::kAsk, kind, name};
}
Step Opened(BoxKind kind) {
  return {S::kOpened, kind};
}
Step Closed(BoxKind kind) {
  return {S::kClosed, kind};
}

TEST(WindowBoxes, NoBoxShowsWithoutItsWindowOnTheScreen) {
  using K = BoxKind;
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> log;
  } cases[] = {
      {"on the screen a box shows at once", {kShown, kDrawn, Ask(K::kError, "e")}, {"show e"}},
      {"shown but not drawn yet, boxes wait for the window's first frame",
       {kShown, Ask(K::kError, "e"), Ask(K::kCannotOpen, "c")},
       {}},
      {"then show, in order",
       {kShown, Ask(K::kError, "e"), Ask(K::kCannotOpen, "c"), kDrawn},
       {"show e", "show c"}},
      {"over a window nobody shows there is nothing to wait for",
       {Ask(K::kError, "e")},
       {"show e"}},
      {"asked while away, boxes show once the window is back and drawn, in order",
       {kShown, kDrawn, kLeave, kGone, Ask(K::kPassword, "p"), Ask(K::kCannotOpen, "c"), kShown,
        kBack, Ask(K::kMessage, "m"), kDrawn},
       {"leaves", "show p", "show c", "show m"}},
      {"away and hidden, nothing shows", {kDrawn, kLeave, kGone, Ask(K::kError, "e")}, {"leaves"}},
      {"back but not drawn yet, nothing shows",
       {kDrawn, kLeave, kGone, Ask(K::kError, "e"), kShown, kBack},
       {"leaves"}},
      {"a box withdrawn while it waits never shows",
       {kDrawn,
        kLeave,
        kGone,
        Ask(K::kPassword, "p"),
        {S::kWithdraw, K::kPassword, "p"},
        kShown,
        kBack,
        kDrawn},
       {"leaves"}},
      {"the page's boxes and the settings dialog leave with the window",
       {kDrawn, Opened(K::kPassword), Opened(K::kError), Opened(K::kMessage), Opened(K::kSettings),
        kLeave},
       {"leaves"}},
      {"the box of addresses keeps the window on the screen, where boxes go on showing",
       {kDrawn, Opened(K::kCannotOpen), kLeave, Ask(K::kError, "e")},
       {"stays", "show e"}},
      {"once it is closed the window may leave",
       {kDrawn, Opened(K::kCannotOpen), Closed(K::kCannotOpen), kLeave},
       {"leaves"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RunSteps(c.steps), c.log) << c.name;
}

TEST(WindowBoxes, AfterTheHandOffOnlyAFailedAddressKeepsTheLauncher) {
  using K = BoxKind;
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> log;
  } cases[] = {
      {"no box: the launcher closes", {kDrawn, kLeave, kGone, kHandedOff}, {"leaves", "closes"}},
      {"the page's password box, an error and a message go with the window",
       {kDrawn, kLeave, kGone, Ask(K::kPassword, "p"), Ask(K::kError, "e"), Ask(K::kMessage, "m"),
        kHandedOff},
       {"leaves", "drop p", "drop e", "drop m", "closes"}},
      {"a failed address waiting for the window keeps the launcher until its box is closed",
       {kDrawn, kLeave, kGone, Ask(K::kError, "e"), Ask(K::kCannotOpen, "c"), kHandedOff, kShown,
        kBack, kDrawn, Opened(K::kCannotOpen), kMayClose, Closed(K::kCannotOpen), kMayClose},
       {"leaves", "drop e", "kept", "show c", "kept", "closes"}},
      {"an open box of addresses keeps it",
       {kDrawn, Opened(K::kCannotOpen), kHandedOff, Closed(K::kCannotOpen), kMayClose},
       {"kept", "closes"}},
      {"an open password box or settings dialog does not",
       {kDrawn, Opened(K::kPassword), Opened(K::kSettings), kHandedOff},
       {"closes"}},
      {"a box asked for after the hand-off that goes with the window is dropped at once",
       {kDrawn, Opened(K::kCannotOpen), kHandedOff, Ask(K::kError, "e"), Ask(K::kCannotOpen, "c")},
       {"kept", "drop e", "show c"}},
      {"the window never leaves again after the hand-off",
       {kDrawn, Opened(K::kCannotOpen), kHandedOff, Closed(K::kCannotOpen), kLeave},
       {"kept", "stays"}},
      {"before the hand-off nothing may close", {kDrawn, kMayClose}, {"kept"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RunSteps(c.steps), c.log) << c.name;
}

TEST(WindowBoxes, ABoxAskedWhileTheWaitingOnesShowQueuesBehindThem) {
  WindowBoxes boxes;
  std::vector<std::string> log;
  boxes.Presence(WindowPresence::kComing);
  boxes.Ask(BoxKind::kError, [&] {
    log.push_back("show first");
    boxes.Ask(BoxKind::kError, [&] { log.push_back("show asked by the first"); });
  });
  boxes.Ask(BoxKind::kMessage, [&] { log.push_back("show second"); });
  EXPECT_TRUE(log.empty());
  boxes.Presence(WindowPresence::kOnScreen);
  EXPECT_EQ(log,
            (std::vector<std::string>{"show first", "show second", "show asked by the first"}));
  EXPECT_EQ(boxes.WaitingCount(), 0u);
}

}  // namespace
}  // namespace cobalune
