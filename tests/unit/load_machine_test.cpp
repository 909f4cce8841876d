// The load machine without a display: a table of every state a channel's load goes through and
// every event that can reach it there, with the state it leaves and what it decides; then the
// interleavings that once went wrong, each as the engine orders its events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "LoadMachineDriver.h"

namespace cobalune {
namespace {

using test::kChannel;
using test::kOtherChannel;
using test::kPageLink;
using test::LoadMachineDriver;

constexpr LoadSerial kStale = 9999;  // a serial that is never current

const std::map<std::string, std::function<void(LoadMachineDriver&)>>& Events() {
  static const std::map<std::string, std::function<void(LoadMachineDriver&)>> events = {
      {"navigate", [](auto& d) { d.Navigate(kOtherChannel, SilenceWait::kFullBound); }},
      {"reload", [](auto& d) { d.Do(EventType::kReload); }},
      {"stop", [](auto& d) { d.Flagged(EventType::kStop, true); }},
      {"password-given", [](auto& d) { d.Flagged(EventType::kPasswordAnswered, true); }},
      {"password-refused", [](auto& d) { d.Flagged(EventType::kPasswordAnswered, false); }},
      {"page-navigates", [](auto& d) { d.Policy(kPageLink); }},
      {"back", [](auto& d) { d.Policy(kPageLink, false, true); }},
      {"redirect", [](auto& d) { d.Policy(kOtherChannel, true); }},
      {"started", [](auto& d) { d.Do(EventType::kStarted); }},
      {"user-input-then-started",
       [](auto& d) {
         d.Do(EventType::kUserInput);
         d.Do(EventType::kStarted);
       }},
      {"committed", [](auto& d) { d.Commit(); }},
      {"finished", [](auto& d) { d.Do(EventType::kFinished); }},
      {"cancelled", [](auto& d) { d.Fail(EngineFailure::kCancelled); }},
      {"network-failure", [](auto& d) { d.Fail(EngineFailure::kNetwork); }},
      {"response-200", [](auto& d) { d.Response(200); }},
      {"response-short-500", [](auto& d) { d.Response(500, true, 100); }},
      {"process-ended", [](auto& d) { d.Do(EventType::kPageProcessEnded); }},
      {"frozen-for-the-bound",
       [](auto& d) {
         d.Flagged(EventType::kResponsiveness, false);
         d.Do(EventType::kFrozen);
       }},
      {"script-dialog", [](auto& d) { d.Flagged(EventType::kScriptDialog, true); }},
      {"password-asked", [](auto& d) { d.Flagged(EventType::kPasswordAsked, false); }},
      {"password-withdrawn", [](auto& d) { d.Do(EventType::kPasswordWithdrawn); }},
      {"certificate-asked", [](auto& d) { d.CertificateAsked(); }},
      {"certificate-asked-then-cancelled",
       [](auto& d) {
         d.CertificateAsked();
         d.CertificateRefused();
       }},
      {"main-arrived", [](auto& d) { d.Do(EventType::kMainResourceArrived); }},
      {"stale-main-arrived", [](auto& d) { d.Do(EventType::kMainResourceArrived, kStale); }},
      {"title-read", [](auto& d) { d.Title("Cobalune 登录"); }},
      {"stale-title-read", [](auto& d) { d.Title("Cobalune 登录", kStale); }},
      {"complete-now", [](auto& d) { d.Do(EventType::kCompleteNow); }},
      {"silent", [](auto& d) { d.Do(EventType::kSilent); }},
      {"stale-silent", [](auto& d) { d.Do(EventType::kSilent, kStale); }},
      {"progress", [](auto& d) { d.Do(EventType::kProgress); }},
      {"page-answered",
       [](auto& d) {
         LoadEvent event = LoadMachineDriver::Make(EventType::kPageAnswered, d.machine.Current());
         event.length = 5000;
         d.Feed(event);
       }},
      {"page-silent", [](auto& d) { d.Do(EventType::kPageSilent); }},
      {"page-silent-then-ended",
       [](auto& d) {
         d.Do(EventType::kPageSilent);
         d.Flagged(EventType::kPageProcessEnded, true);
       }},
      {"stale-page-silent", [](auto& d) { d.Do(EventType::kPageSilent, kStale); }},
  };
  return events;
}

struct Row {
  const char* state;  // reached as LoadMachineDriver::Reach does
  const char* event;  // from Events()
  const char* after;  // the state it leaves
  const char* decisions;
};

// clang-format off
const Row kTable[] = {
#include "load_machine_table.inc"
};
// clang-format on

std::string Apply(const std::string& state, const std::string& event, std::string* after) {
  LoadMachineDriver driver(/*draws_error_pages=*/state != "ending");
  driver.Reach(state);
  Events().at(event)(driver);
  *after = LoadStateName(driver.machine.State());
  return LoadMachineDriver::Names(driver.last);
}

TEST(LoadMachineTable, EveryStateAnswersEveryEvent) {
  const char* states[] = {"idle",     "asked",    "started",         "waiting-for-password",
                          "resumed",  "answered", "refused",         "committed",
                          "judging",  "complete", "failing",         "error-page",
                          "ending",   "stopped",  "stopped-in-view", "stopped-before-start",
                          "replacing"};
  if (std::getenv("COBALUNE_PRINT_LOAD_TABLE")) {
    for (const char* state : states)
      for (const auto& [event, apply] : Events()) {
        std::string after;
        const std::string decisions = Apply(state, event, &after);
        std::cout << "    {\"" << state << "\", \"" << event << "\", \"" << after << "\", \""
                  << decisions << "\"},\n";
      }
    return;
  }
  std::map<std::pair<std::string, std::string>, bool> covered;
  for (const Row& row : kTable) {
    std::string after;
    const std::string decisions = Apply(row.state, row.event, &after);
    EXPECT_EQ(after, row.after) << row.state << " + " << row.event;
    EXPECT_EQ(decisions, row.decisions) << row.state << " + " << row.event;
    covered[{row.state, row.event}] = true;
  }
  for (const char* state : states)
    for (const auto& entry : Events())
      EXPECT_TRUE(covered.count({state, entry.first}))
          << "no row for " << state << " + " << entry.first;
}

bool Has(const std::vector<Decision>& decisions, DecisionType type) {
  for (const Decision& d : decisions)
    if (d.type == type) return true;
  return false;
}

// The error page of the current load arrives: it starts, commits and finishes, and its title is
// read. Returns the decisions of the title's reply.
std::vector<Decision> ErrorPageArrives(LoadMachineDriver& d) {
  d.Do(EventType::kStarted);
  d.Commit();
  d.Do(EventType::kFinished);
  EXPECT_EQ(d.machine.State(), LoadState::kErrorPage);
  return d.Title("whatever the page says");
}

TEST(LoadMachine, EscapeRightAfterAFrozenPageIsEndedLeavesItsErrorPage) {
  LoadMachineDriver d;
  d.Reach("committed");
  d.Flagged(EventType::kResponsiveness, false);
  EXPECT_TRUE(Has(d.Do(EventType::kFrozen), DecisionType::kEndPageProcess));
  d.Flagged(EventType::kPageProcessEnded, true);
  ASSERT_EQ(d.machine.State(), LoadState::kFailing);
  // Escape while the error page loads stops nothing: the failure stands.
  EXPECT_FALSE(Has(d.Flagged(EventType::kStop, true), DecisionType::kStopEngine));
  EXPECT_EQ(d.machine.LastStop(), StopResult::kNothing);
  EXPECT_TRUE(Has(ErrorPageArrives(d), DecisionType::kDocumentComplete));
  EXPECT_EQ(d.machine.Document().title, "无法显示该网页");
  EXPECT_EQ(d.machine.Document().outcome.kind, LoadOutcome::kPageUnresponsive);
}

TEST(LoadMachine, TheErrorPageCancelledAnywayStillCompletesTheFailure) {
  LoadMachineDriver d;
  d.Reach("started");
  d.Fail(EngineFailure::kNetwork, LoadOutcome::kNameNotResolved);
  d.Do(EventType::kStarted);  // the error page
  EXPECT_TRUE(Has(d.Fail(EngineFailure::kCancelled), DecisionType::kCompleteLater));
  EXPECT_TRUE(Has(d.Do(EventType::kCompleteNow), DecisionType::kDocumentComplete));
  EXPECT_EQ(d.machine.Document().outcome.kind, LoadOutcome::kNameNotResolved);
}

TEST(LoadMachine, APageWaitingForItsUserIsNotFrozen) {
  LoadMachineDriver d;
  d.Reach("committed");
  // The engine's own report is the only evidence: without one, no bound runs out.
  EXPECT_FALSE(Has(d.Do(EventType::kFrozen), DecisionType::kEndPageProcess));
  // A report that came before the dialog opened is void once it is open, and one that comes
  // while it is open starts nothing: the engine cannot tell a page waiting for its user.
  d.Flagged(EventType::kResponsiveness, false);
  EXPECT_TRUE(Has(d.Flagged(EventType::kScriptDialog, true), DecisionType::kFrozenCancel));
  EXPECT_FALSE(Has(d.Do(EventType::kFrozen), DecisionType::kEndPageProcess));
  EXPECT_FALSE(Has(d.Flagged(EventType::kResponsiveness, false), DecisionType::kFrozenWatch));
  // Closed while the engine still says so: the bound runs from then.
  EXPECT_TRUE(Has(d.Flagged(EventType::kScriptDialog, false), DecisionType::kFrozenWatch));
  EXPECT_TRUE(Has(d.Do(EventType::kFrozen), DecisionType::kEndPageProcess));
}

TEST(LoadMachine, AScriptDialogGoesWithItsPage) {
  LoadMachineDriver d;
  d.Reach("complete");
  d.Flagged(EventType::kScriptDialog, true);
  d.Navigate(kOtherChannel, SilenceWait::kFullBound);
  d.Policy(kOtherChannel);
  EXPECT_FALSE(Has(d.Do(EventType::kStarted), DecisionType::kDismissDialog));  // still in view
  EXPECT_TRUE(Has(d.Commit(kOtherChannel), DecisionType::kDismissDialog));
}

TEST(LoadMachine, APageAnsweringAgainEndsTheFrozenWatch) {
  LoadMachineDriver d;
  d.Reach("committed");
  // The page answering again ends the watch too.
  d.Flagged(EventType::kResponsiveness, false);
  EXPECT_TRUE(Has(d.Flagged(EventType::kResponsiveness, true), DecisionType::kFrozenCancel));
  EXPECT_FALSE(Has(d.Do(EventType::kFrozen), DecisionType::kEndPageProcess));
}

TEST(LoadMachine, AnOldPagesFreezeNeverEndsTheNextPick) {
  LoadMachineDriver d;
  d.Reach("committed");  // a channel whose page freezes
  const std::vector<Decision> report = d.Flagged(EventType::kResponsiveness, false);
  ASSERT_TRUE(Has(report, DecisionType::kFrozenWatch));
  const LoadSerial frozen_under = d.machine.Current();
  // Another channel picked before the bound: the old page's verdict is stale, now and after
  // Escape.
  EXPECT_TRUE(Has(d.Navigate(kOtherChannel, SilenceWait::kFullBound), DecisionType::kFrozenCancel));
  EXPECT_TRUE(d.Do(EventType::kFrozen, frozen_under).empty());
  d.Flagged(EventType::kStop, true);
  EXPECT_TRUE(d.Do(EventType::kFrozen, frozen_under).empty());
  // A report while the pick is under way is about the page from before: not judged.
  d.Navigate(kOtherChannel, SilenceWait::kFullBound);
  EXPECT_FALSE(Has(d.Flagged(EventType::kResponsiveness, false), DecisionType::kFrozenWatch));
}

TEST(LoadMachine, APasswordQuestionOfAPictureLeavesTheChannelsLoadAlone) {
  for (bool confirmed : {false, true}) {
    LoadMachineDriver d;
    d.Reach("answered");  // the page's answer is in; a picture asks
    const std::vector<Decision> asked = d.Flagged(EventType::kPasswordAsked, false);
    EXPECT_TRUE(Has(asked, DecisionType::kAskPassword));  // its box is still shown
    EXPECT_FALSE(Has(asked, DecisionType::kWatchStop));
    EXPECT_EQ(d.machine.State(), LoadState::kAnswered);
    const std::vector<Decision> answered = d.Flagged(EventType::kPasswordAnswered, confirmed);
    EXPECT_EQ(LoadMachineDriver::Names(answered), "answer-password") << confirmed;
    EXPECT_EQ(d.machine.State(), LoadState::kAnswered);
  }
}

TEST(LoadMachine, ThePagesOwnNavigationAndBackWaitWhileAChannelLoads) {
  LoadMachineDriver d;
  d.Reach("complete");
  d.Navigate(kOtherChannel, SilenceWait::kFullBound);
  d.Policy(kOtherChannel);
  d.Do(EventType::kStarted);
  for (bool back : {false, true}) {
    const std::vector<Decision> decided = d.Policy(kPageLink, false, back);
    EXPECT_EQ(LoadMachineDriver::Names(decided), "ignore") << back;
  }
  // The pick goes on: its answer and page still count.
  d.Response(200);
  d.Commit(kOtherChannel);
  EXPECT_TRUE(Has(d.Do(EventType::kMainResourceArrived), DecisionType::kReadTitle));
}

// The engine reports a cancellation the program caused (a load started again, a password
// refused, the page's own navigation) before or after the newer load starts: either way it is
// about the load before, never a failure of the one the window waits for.
TEST(LoadMachine, ACancellationTheProgramCausedIsNoFailureInEitherOrder) {
  for (bool cancel_first : {true, false}) {
    LoadMachineDriver d;
    d.Reach("started");
    d.Navigate();  // F5 while the channel loads: the same load again
    d.Policy(kChannel);
    if (cancel_first) d.Fail(EngineFailure::kCancelled);
    d.Do(EventType::kStarted);
    if (!cancel_first) d.Fail(EngineFailure::kCancelled);
    EXPECT_EQ(d.machine.State(), LoadState::kStarted) << cancel_first;
    d.Response(200);
    d.Commit();
    EXPECT_TRUE(Has(d.Do(EventType::kMainResourceArrived), DecisionType::kReadTitle));
  }
}

// F5 on a picked channel whose request the engine has sent before it reported the start: the
// engine's cancellation of that load is the program's doing, in either order with the start.
TEST(LoadMachine, ALoadSupersededBeforeTheEngineReportedItsStartOwesItsCancellation) {
  for (bool cancel_first : {true, false}) {
    LoadMachineDriver d;
    d.Reach("complete");
    d.Do(EventType::kFinished);  // the page in view is in, pictures and all
    d.Navigate(kOtherChannel, SilenceWait::kFullBound);
    d.Policy(kOtherChannel);
    d.Navigate(kOtherChannel, SilenceWait::kFullBound);
    d.Policy(kOtherChannel);
    if (cancel_first) d.Fail(EngineFailure::kCancelled);
    d.Do(EventType::kStarted);
    if (!cancel_first) d.Fail(EngineFailure::kCancelled);
    EXPECT_EQ(d.machine.State(), LoadState::kStarted) << cancel_first;
    EXPECT_TRUE(d.machine.ChannelLoadPending()) << cancel_first;
  }
}

// F5, then Ctrl+R at once: the engine reports the start of the load F5 asked for only after
// Ctrl+R replaced it, then cancels it, then starts Ctrl+R's. The late start is no load of its
// own, and the start after it is the current load's.
TEST(LoadMachine, AReplacedLoadsLateStartLeavesTheNextStartTheCurrentLoads) {
  LoadMachineDriver d;
  d.Reach("complete");
  d.Do(EventType::kFinished);
  d.Navigate(kOtherChannel, SilenceWait::kFullBound);
  d.Policy(kOtherChannel);
  d.Do(EventType::kStarted);
  d.Navigate(kOtherChannel, SilenceWait::kFullBound);  // F5
  d.Policy(kOtherChannel);
  d.Fail(EngineFailure::kCancelled);  // the pick's
  d.Do(EventType::kFinished);
  d.Navigate(kOtherChannel, SilenceWait::kFullBound);  // Ctrl+R
  d.Policy(kOtherChannel);
  d.Do(EventType::kStarted);  // F5's load, late
  d.Fail(EngineFailure::kCancelled);
  d.Do(EventType::kFinished);
  d.Do(EventType::kStarted);  // Ctrl+R's
  EXPECT_EQ(d.machine.State(), LoadState::kStarted);
  d.Response(200);
  d.Commit();
  EXPECT_TRUE(Has(d.Do(EventType::kMainResourceArrived), DecisionType::kReadTitle));
}

TEST(LoadMachine, APasswordRefusedFailsTheChannelWithItsStatusWhateverTheEngineSays) {
  for (bool for_proxy : {false, true}) {
    LoadMachineDriver d;
    d.Reach("started");
    d.Flagged(EventType::kPasswordAsked, for_proxy);
    d.Flagged(EventType::kPasswordAnswered, false);
    // The engine's cancellations of the question and of the load come after the verdict.
    d.Fail(EngineFailure::kCancelled);
    d.Do(EventType::kFinished);
    d.Fail(EngineFailure::kCancelled);
    ASSERT_EQ(d.machine.State(), LoadState::kFailing);
    EXPECT_TRUE(Has(ErrorPageArrives(d), DecisionType::kDocumentComplete));
    EXPECT_EQ(d.machine.Document().outcome.kind, LoadOutcome::kSignInCancelled);
    EXPECT_EQ(d.machine.Document().outcome.http_status, for_proxy ? 407 : 401);
  }
}

// 取消 at the certificate box, or at the PIN box, fails the channel as the server's asking for a
// certificate; the launcher's own end of the attempt names why.
TEST(LoadMachine, ACertificateRefusedFailsTheChannelSayingWhy) {
  const struct {
    bool pin;  // refused at the PIN box, after the certificate was given
    LoadOutcome why;
  } cases[] = {
      {false, LoadOutcome::kCertificateCancelled},
      {true, LoadOutcome::kCertificateCancelled},
      {true, LoadOutcome::kPinRefused},
      {true, LoadOutcome::kTokenLocked},
  };
  for (const auto& c : cases) {
    LoadMachineDriver d;
    d.Reach("started");
    EXPECT_TRUE(Has(d.CertificateAsked(), DecisionType::kWatchStop));
    ASSERT_EQ(d.machine.State(), LoadState::kWaitingForPassword);
    if (c.pin) {
      // The certificate given: watched afresh until the token asks for its PIN.
      EXPECT_TRUE(Has(d.Flagged(EventType::kPasswordAnswered, true), DecisionType::kWatchStart));
      EXPECT_EQ(d.machine.State(), LoadState::kStarted);
      EXPECT_TRUE(Has(d.CertificateAsked(), DecisionType::kWatchStop));
      EXPECT_TRUE(d.machine.WaitsForPassword());
    }
    const auto refused = d.CertificateRefused(c.why);
    EXPECT_TRUE(Has(refused, DecisionType::kAnswerPassword));
    EXPECT_TRUE(Has(refused, DecisionType::kStopEngine));
    d.Fail(EngineFailure::kCancelled);
    ASSERT_EQ(d.machine.State(), LoadState::kFailing);
    EXPECT_TRUE(Has(ErrorPageArrives(d), DecisionType::kDocumentComplete));
    EXPECT_EQ(d.machine.Document().outcome.kind, c.why);
  }
}

// A password question after a certificate's is a password's again: 取消 gives its status.
TEST(LoadMachine, APasswordQuestionAfterACertificatesFailsWithItsStatus) {
  LoadMachineDriver d;
  d.Reach("started");
  d.CertificateAsked();
  d.Flagged(EventType::kPasswordAnswered, true);
  d.Flagged(EventType::kPasswordAsked, false);
  d.Flagged(EventType::kPasswordAnswered, false);
  d.Fail(EngineFailure::kCancelled);
  EXPECT_TRUE(Has(ErrorPageArrives(d), DecisionType::kDocumentComplete));
  EXPECT_EQ(d.machine.Document().outcome.kind, LoadOutcome::kSignInCancelled);
  EXPECT_EQ(d.machine.Document().outcome.http_status, 401);
}

// The network process may pass the server's question on before the page process reports the
// load's start: it is the channel's question all the same, and 取消 fails it with its status.
TEST(LoadMachine, APasswordQuestionBeforeTheEngineReportsTheStartIsTheLoadsOwn) {
  for (bool start_after_answer : {false, true}) {
    LoadMachineDriver d;
    d.Navigate();
    d.Policy(kChannel);
    ASSERT_EQ(d.machine.State(), LoadState::kAsked);
    EXPECT_TRUE(Has(d.Flagged(EventType::kPasswordAsked, false), DecisionType::kWatchStop));
    if (!start_after_answer) d.Do(EventType::kStarted);
    ASSERT_EQ(d.machine.State(), LoadState::kWaitingForPassword) << start_after_answer;
    d.Flagged(EventType::kPasswordAnswered, false);
    if (start_after_answer) d.Do(EventType::kStarted);
    // The engine's one cancellation comes after the verdict and changes nothing.
    d.Fail(EngineFailure::kCancelled);
    // The start after the verdict stands for the error page.
    ASSERT_EQ(d.machine.State(), start_after_answer ? LoadState::kErrorPage : LoadState::kFailing)
        << start_after_answer;
    EXPECT_TRUE(Has(ErrorPageArrives(d), DecisionType::kDocumentComplete));
    EXPECT_EQ(d.machine.Document().outcome.kind, LoadOutcome::kSignInCancelled);
    EXPECT_EQ(d.machine.Document().outcome.http_status, 401);
  }
}

TEST(LoadMachine, ACancellationNobodyAskedForWhileThePasswordIsAskedWaitsForTheAnswer) {
  LoadMachineDriver d;
  d.Reach("waiting-for-password");
  EXPECT_FALSE(Has(d.Fail(EngineFailure::kCancelled), DecisionType::kShowErrorPage));
  EXPECT_EQ(d.machine.State(), LoadState::kWaitingForPassword);
  // The engine gives the question up: the load is watched again, so it cannot hang.
  EXPECT_TRUE(Has(d.Do(EventType::kPasswordWithdrawn), DecisionType::kWatchStart));
}

// Seen under load: the engine asks the load's password question, withdraws it at once and
// drops the load it went with, asked by nobody, whether it reported the load's start before the
// question or after it. The channel is asked for once more, and its question comes again.
TEST(LoadMachine, AChannelTheEngineDroppedWithItsQuestionIsAskedForAgain) {
  for (bool started_first : {true, false}) {
    SCOPED_TRACE(started_first ? "started before the question" : "question before the start");
    LoadMachineDriver d;
    d.Navigate();
    d.Policy(kChannel);
    if (started_first) d.Do(EventType::kStarted);
    d.Flagged(EventType::kPasswordAsked, false);
    ASSERT_EQ(d.machine.State(), LoadState::kWaitingForPassword);
    EXPECT_TRUE(Has(d.Do(EventType::kPasswordWithdrawn), DecisionType::kWatchStart));
    if (!started_first) d.Do(EventType::kStarted);
    const std::vector<Decision> again = d.Fail(EngineFailure::kCancelled);
    EXPECT_FALSE(Has(again, DecisionType::kShowErrorPage));
    ASSERT_TRUE(Has(again, DecisionType::kLoadUri));
    EXPECT_EQ(std::find_if(again.begin(), again.end(),
                           [](const Decision& x) { return x.type == DecisionType::kLoadUri; })
                  ->text,
              kChannel);
    EXPECT_TRUE(Has(again, DecisionType::kWatchStart));
    EXPECT_EQ(d.machine.State(), LoadState::kAsked);
    // The engine takes it, asks again and the load goes on to its page.
    d.Policy(kChannel);
    d.Do(EventType::kStarted);
    d.Flagged(EventType::kPasswordAsked, false);
    d.Flagged(EventType::kPasswordAnswered, true);
    d.Response(200);
    d.Commit();
    d.Do(EventType::kMainResourceArrived);
    EXPECT_TRUE(Has(d.Title("Cobalune 登录"), DecisionType::kDocumentComplete));
    EXPECT_EQ(d.machine.Document().outcome.kind, LoadOutcome::kShown);
  }
  // Once only: dropped again, the channel has failed.
  LoadMachineDriver d;
  d.Reach("waiting-for-password");
  d.Do(EventType::kPasswordWithdrawn);
  d.Fail(EngineFailure::kCancelled);
  d.Policy(kChannel);
  d.Do(EventType::kStarted);
  d.Flagged(EventType::kPasswordAsked, false);
  d.Do(EventType::kPasswordWithdrawn);
  EXPECT_TRUE(Has(d.Fail(EngineFailure::kCancelled), DecisionType::kShowErrorPage));
  // An unasked cancellation without a withdrawn question is a failure as before.
  LoadMachineDriver plain;
  plain.Reach("started");
  EXPECT_TRUE(Has(plain.Fail(EngineFailure::kCancelled), DecisionType::kShowErrorPage));
}

TEST(LoadMachine, TheLogNamesTheChannelNeverThePagesAddress) {
  LoadMachineDriver d;
  d.Reach("complete");
  // The user sent a form whose answer is the page in view.
  d.Policy("http://127.0.0.1:8765/form.html?user=alice&password=S3cret%21");
  d.Do(EventType::kStarted);
  d.Commit("http://127.0.0.1:8765/form.html?user=alice&password=S3cret%21#top");
  d.Do(EventType::kMainResourceArrived);
  d.Title("Form");
  std::vector<std::string> lines = LoadMachineDriver::Logs(d.Do(EventType::kReload));
  d.Policy("http://127.0.0.1:8765/form.html?user=alice&password=S3cret%21", false, false, true);
  d.Do(EventType::kStarted);
  for (const std::string& line : LoadMachineDriver::Logs(d.Response(200))) lines.push_back(line);
  for (const std::string& line : LoadMachineDriver::Logs(d.Do(EventType::kPageProcessEnded)))
    lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find(kChannel), std::string::npos) << lines.front();
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("alice"), std::string::npos) << line;
    EXPECT_EQ(line.find("S3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("form.html"), std::string::npos) << line;
  }
}

// The engine may ask the policy of a load before it says how it spells the address: the load
// is still the program's.
TEST(LoadMachine, APolicyQuestionBeforeTheEnginesSpellingIsTheLoadsOwn) {
  LoadMachineDriver d;
  d.Reach("complete");
  LoadEvent navigate = LoadMachineDriver::Make(EventType::kNavigate);
  navigate.text = kOtherChannel;
  navigate.flag = true;
  d.machine.Handle(navigate);  // no kLoadAsked yet
  EXPECT_EQ(LoadMachineDriver::Names(d.Policy(kOtherChannel)), "use");
  d.Do(EventType::kStarted);
  EXPECT_EQ(d.machine.State(), LoadState::kStarted);
}

TEST(LoadMachine, AReloadIsWatchedInFullFromTheEnginesStart) {
  LoadMachineDriver d;
  d.Reach("complete");
  EXPECT_FALSE(Has(d.Do(EventType::kReload), DecisionType::kWatchStart));
  d.Policy(kChannel, false, false, true);
  const std::vector<Decision> started = d.Do(EventType::kStarted);
  ASSERT_TRUE(Has(started, DecisionType::kWatchStart));
  for (const Decision& decision : started) {
    if (decision.type == DecisionType::kWatchStart) {
      EXPECT_EQ(decision.wait, SilenceWait::kFullBound);
    }
  }
}

TEST(LoadMachine, ASilentVerdictWhileThePasswordIsAskedChangesNothing) {
  LoadMachineDriver d;
  d.Reach("started");
  const LoadSerial load = d.machine.Current();
  d.Flagged(EventType::kPasswordAsked, false);
  EXPECT_TRUE(d.Do(EventType::kSilent, load).empty());
  EXPECT_EQ(d.machine.State(), LoadState::kWaitingForPassword);
}

// A page process busy in a script takes no new load and says nothing: the program's question
// goes unanswered, the process is ended and the load goes to a fresh one, watched as before.
TEST(LoadMachine, APageInViewThatDoesNotAnswerIsEndedAndTheLoadAskedForAgain) {
  struct Case {
    const char* what;
    std::function<void(LoadMachineDriver&)> ask;
    std::string address;  // what the engine is asked for again
  };
  const Case cases[] = {
      {"another channel", [](auto& d) { d.Navigate(kOtherChannel); }, kOtherChannel},
      {"a reload", [](auto& d) { d.Do(EventType::kReload); }, kChannel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadMachineDriver d;
    d.Reach("complete");
    // The page in view arrived: nobody asks it anything until the program loads again.
    EXPECT_EQ(d.machine.Probed(), 0u);
    c.ask(d);
    const LoadSerial load = d.machine.Current();
    EXPECT_EQ(d.machine.Probed(), load);
    EXPECT_TRUE(Has(d.Do(EventType::kPageSilent), DecisionType::kEndPageProcess));
    const std::vector<Decision> ended = d.Flagged(EventType::kPageProcessEnded, true);
    ASSERT_EQ(LoadMachineDriver::Names(ended), "load-uri probe-stop");
    const auto asked = std::find_if(ended.begin(), ended.end(), [](const Decision& e) {
      return e.type == DecisionType::kLoadUri;
    });
    ASSERT_NE(asked, ended.end());
    EXPECT_EQ(asked->text, c.address);
    EXPECT_EQ(d.machine.Current(), load);
    EXPECT_EQ(d.machine.State(), LoadState::kAsked);
    EXPECT_TRUE(d.machine.ChannelLoadPending());
    EXPECT_TRUE(d.machine.WindowWaits());
    // The fresh process takes it: it is the load's own, and arrives as a channel's page.
    EXPECT_TRUE(Has(d.Policy(c.address), DecisionType::kUsePolicy));
    EXPECT_TRUE(Has(d.Do(EventType::kStarted), DecisionType::kWatchBegan));
    d.Response(200);
    d.Commit(c.address);
    d.Do(EventType::kMainResourceArrived);
    EXPECT_TRUE(Has(d.Title("Cobalune 登录"), DecisionType::kDocumentComplete));
    EXPECT_EQ(d.machine.Document().outcome.kind, LoadOutcome::kShown);
  }
}

// The engine may start the program's load in a page process of its own while the page from
// before, still in view, stops answering: that page is ended too (else it would go on spinning),
// and the load, lost with it, is asked for afresh and watched again.
TEST(LoadMachine, APageFromBeforeThatStopsAnsweringAsTheLoadStartsIsEndedToo) {
  LoadMachineDriver d(/*draws_error_pages=*/false);
  d.Reach("complete");
  d.Navigate(kOtherChannel);
  d.Policy(kOtherChannel);
  d.Do(EventType::kStarted);
  d.Response(200);
  EXPECT_TRUE(Has(d.Do(EventType::kPageSilent), DecisionType::kEndPageProcess));
  const std::vector<Decision> ended = d.Flagged(EventType::kPageProcessEnded, true);
  EXPECT_TRUE(Has(ended, DecisionType::kLoadUri));
  EXPECT_TRUE(Has(ended, DecisionType::kWatchStart));
  EXPECT_EQ(d.machine.State(), LoadState::kAsked);
  d.Policy(kOtherChannel);
  d.Do(EventType::kStarted);
  d.Response(200);
  d.Commit(kOtherChannel);
  d.Do(EventType::kMainResourceArrived);
  EXPECT_TRUE(Has(d.Title("Cobalune 登录"), DecisionType::kDocumentComplete));
  EXPECT_EQ(d.machine.Document().outcome.kind, LoadOutcome::kShown);
}

// The load's own page that stops answering on its way gets the bound to answer again, as when
// the engine says so; a page waiting for its user in a dialog is not asked to.
TEST(LoadMachine, TheLoadsOwnPageThatDoesNotAnswerIsJudgedFrozenAfterTheBound) {
  LoadMachineDriver d;
  d.Reach("committed");
  ASSERT_EQ(d.machine.Probed(), d.machine.Current());
  EXPECT_TRUE(Has(d.Do(EventType::kPageSilent), DecisionType::kFrozenWatch));
  EXPECT_TRUE(Has(d.Do(EventType::kFrozen), DecisionType::kEndPageProcess));
  d.Flagged(EventType::kPageProcessEnded, true);
  EXPECT_TRUE(Has(ErrorPageArrives(d), DecisionType::kDocumentComplete));
  EXPECT_EQ(d.machine.Document().outcome.kind, LoadOutcome::kPageUnresponsive);

  LoadMachineDriver again;
  again.Reach("committed");
  again.Do(EventType::kPageSilent);
  // It answers before the bound: left alone.
  EXPECT_TRUE(Has(again.Do(EventType::kPageAnswered), DecisionType::kFrozenCancel));
  EXPECT_FALSE(Has(again.Do(EventType::kFrozen), DecisionType::kEndPageProcess));

  // Silent before the bound ran out: it is ended all the same, for a stop would not reach it.
  LoadMachineDriver silent;
  silent.Reach("committed");
  silent.Do(EventType::kPageSilent);
  EXPECT_TRUE(Has(silent.Do(EventType::kSilent), DecisionType::kEndPageProcess));
  silent.Flagged(EventType::kPageProcessEnded, true);
  EXPECT_TRUE(Has(ErrorPageArrives(silent), DecisionType::kDocumentComplete));
  EXPECT_EQ(silent.machine.Document().outcome.kind, LoadOutcome::kPageUnresponsive);

  LoadMachineDriver dialog;
  dialog.Reach("committed");
  dialog.Flagged(EventType::kScriptDialog, true);
  EXPECT_TRUE(dialog.Do(EventType::kPageSilent).empty());
  EXPECT_FALSE(Has(dialog.Do(EventType::kFrozen), DecisionType::kEndPageProcess));
}

// A pick, then Escape before the engine took it, over a page that froze after it loaded, nobody
// typing: the page the user went back to holds up the engine for good. It is ended as frozen,
// as its channel's failure, whatever the configuration; typing in it instead gets it the frozen
// bound, as any page the window shows.
TEST(LoadMachine, APageFromBeforeThatDoesNotAnswerAfterAStoppedPickIsEndedAsFrozen) {
  for (bool draws : {false, true}) {
    for (bool typed : {false, true}) {
      SCOPED_TRACE(std::string(draws ? "drawing" : "shipped") + (typed ? ", typed" : ""));
      LoadMachineDriver d(draws);
      d.Reach("complete");
      d.Navigate(kOtherChannel);
      d.Flagged(EventType::kStop, false);
      ASSERT_EQ(d.machine.State(), LoadState::kStoppedBeforeStart);
      if (typed) {
        EXPECT_TRUE(Has(d.Flagged(EventType::kResponsiveness, false), DecisionType::kFrozenWatch));
        EXPECT_TRUE(Has(d.Do(EventType::kFrozen), DecisionType::kEndPageProcess));
      } else {
        EXPECT_TRUE(Has(d.Do(EventType::kPageSilent), DecisionType::kEndPageProcess));
      }
      std::vector<Decision> ended = d.Flagged(EventType::kPageProcessEnded, true);
      if (draws) {
        ended = ErrorPageArrives(d);
      } else {
        ended = d.Do(EventType::kCompleteNow);
      }
      EXPECT_TRUE(Has(ended, DecisionType::kDocumentComplete));
      EXPECT_EQ(d.machine.Document().outcome.kind, LoadOutcome::kPageUnresponsive);
      EXPECT_EQ(d.machine.WatchedAddress(),
                kChannel);  // the page's channel, not the stopped pick's
    }
  }
}

// Escape before the engine took the channel's load: the window no longer waits for it, so the
// page in view may move again; the engine is refused the load, or stops it as it starts.
TEST(LoadMachine, ALoadStoppedBeforeTheEngineTookItIsNoLongerPending) {
  for (bool policy_first : {false, true}) {
    SCOPED_TRACE(policy_first);
    LoadMachineDriver d;
    d.Reach("complete");
    d.Navigate(kOtherChannel);
    if (policy_first) d.Policy(kOtherChannel);
    d.Flagged(EventType::kStop, false);
    EXPECT_EQ(d.machine.LastStop(), StopResult::kStoppedBeforeItsPage);
    EXPECT_FALSE(d.machine.ChannelLoadPending());
    EXPECT_FALSE(d.machine.WindowWaits());
    // The page from before is still asked whether it answers: the engine holds the load.
    EXPECT_EQ(d.machine.Probed(), d.machine.Current());
    if (policy_first) {
      EXPECT_TRUE(Has(d.Do(EventType::kStarted), DecisionType::kStopEngine));
    } else {
      EXPECT_TRUE(Has(d.Policy(kOtherChannel), DecisionType::kIgnorePolicy));
    }
    EXPECT_EQ(d.machine.State(), LoadState::kStopped);
    // The page's own link and Alt+Left are its again.
    EXPECT_TRUE(Has(d.Policy(kPageLink, false, true), DecisionType::kUsePolicy));
  }
}

// 取消 at the channel's password box is one cancellation in the engine: the next channel's own
// cancellation by the engine, which nobody asked for, still fails it.
TEST(LoadMachine, APasswordRefusedOwesOneCancellation) {
  LoadMachineDriver d(/*draws_error_pages=*/false);
  d.Reach("waiting-for-password");
  d.Flagged(EventType::kPasswordAnswered, false);
  d.Fail(EngineFailure::kCancelled);
  EXPECT_TRUE(Has(d.Do(EventType::kCompleteNow), DecisionType::kDocumentComplete));
  d.Navigate("about:blank");
  d.Navigate(kOtherChannel);
  d.Policy(kOtherChannel);
  d.Do(EventType::kStarted);
  EXPECT_TRUE(Has(d.Fail(EngineFailure::kCancelled), DecisionType::kCompleteLater));
}

// A cancellation is the program's doing only for an address the program stopped: the engine's
// own cancellation of the next channel (seen as a TLS handshake is refused) fails that channel,
// whether the stopped load's cancellation came before it, comes after it or never comes.
TEST(LoadMachine, ACancellationIsTheProgramsOnlyForTheAddressItStopped) {
  enum class Late { kBefore, kAfter, kNever };
  for (Late late : {Late::kBefore, Late::kAfter, Late::kNever}) {
    LoadMachineDriver d(/*draws_error_pages=*/false);
    d.Reach("started");
    d.Navigate(kOtherChannel);  // the pick supersedes the channel's load on its way
    d.Policy(kOtherChannel);
    d.Do(EventType::kStarted);
    if (late == Late::kBefore)
      d.Fail(EngineFailure::kCancelled, LoadOutcome::kCannotConnect, kChannel);
    EXPECT_EQ(d.machine.State(), LoadState::kStarted);
    const LoadSerial pick = d.machine.Current();
    EXPECT_TRUE(Has(d.Fail(EngineFailure::kCancelled, LoadOutcome::kCannotConnect, kOtherChannel),
                    DecisionType::kCompleteLater))
        << static_cast<int>(late);
    if (late == Late::kAfter) {
      EXPECT_TRUE(d.Fail(EngineFailure::kCancelled, LoadOutcome::kCannotConnect, kChannel).empty());
      EXPECT_EQ(d.machine.Current(), pick);
    }
    EXPECT_TRUE(Has(d.Do(EventType::kCompleteNow), DecisionType::kDocumentComplete));
    EXPECT_EQ(d.machine.Document().outcome.kind, LoadOutcome::kCannotConnect);
  }
}

// A navigation the engine starts after a channel failed without drawing anything is the page's
// own (the page from before is what is in view), not a forward of the channel's page.
TEST(LoadMachine, WhatStartsAfterAFailureThatDrewNothingIsNoForwardOfTheChannel) {
  LoadMachineDriver d(/*draws_error_pages=*/false);
  d.Reach("started");
  d.Fail(EngineFailure::kNetwork);
  d.Do(EventType::kCompleteNow);
  ASSERT_EQ(d.machine.State(), LoadState::kComplete);
  EXPECT_FALSE(Has(d.Do(EventType::kStarted), DecisionType::kWatchStart));
  EXPECT_EQ(d.machine.Kind(), LoadKind::kPageOwn);
}

// The silence watch judges the load by the machine's clocks alone: from the program's asking
// until the engine starts it, then from the start; once answered, from its last bytes, which
// after its document is in view are the document's own growth, never the page's pictures.
TEST(LoadMachine, TheSilenceWatchJudgesByTheMachinesClocks) {
  LoadMachineDriver d;  // every event 100 ms after the one before
  d.Navigate();
  const int64_t asked = d.clock_ms;
  EXPECT_FALSE(d.machine.Silence(asked + 50).started);
  EXPECT_EQ(d.machine.Silence(asked + 50).since_start.count(), 50);
  EXPECT_TRUE(d.machine.Silence(asked).another_channel);
  d.Policy(kChannel);
  d.Do(EventType::kStarted);
  const int64_t started = d.clock_ms;
  EXPECT_TRUE(d.machine.Silence(started).started);
  EXPECT_EQ(d.machine.Silence(started + 10).since_start.count(), 10);
  d.Response(200);
  const int64_t answered = d.clock_ms;
  EXPECT_TRUE(d.machine.Silence(answered).answered);
  d.Do(EventType::kProgress);
  EXPECT_EQ(d.machine.Silence(d.clock_ms).since_data.count(), 0);
  d.Commit();
  const int64_t committed = d.clock_ms;
  d.Do(EventType::kProgress);  // a picture
  EXPECT_EQ(d.machine.Silence(d.clock_ms).since_data.count(), d.clock_ms - committed);
  LoadEvent grew = LoadMachineDriver::Make(EventType::kPageAnswered, d.machine.Current());
  grew.length = 9000;
  d.Feed(grew);
  EXPECT_EQ(d.machine.Silence(d.clock_ms).since_data.count(), 0);
  EXPECT_EQ(d.machine.Silence(d.clock_ms).since_start.count(), d.clock_ms - started);
}

// What the user typed before the channel's page was in view went to the page from before: the
// channel's page that then forwards itself is still the channel's load, watched.
TEST(LoadMachine, TypingInThePageFromBeforeLeavesTheChannelsForwardWatched) {
  for (bool typed_after_commit : {false, true}) {
    LoadMachineDriver d;
    d.Navigate();
    d.Policy(kChannel);
    d.Do(EventType::kUserInput);  // into the page still in view
    d.Do(EventType::kStarted);
    d.Response(200);
    d.Commit();
    if (typed_after_commit) d.Do(EventType::kUserInput);
    d.Do(EventType::kMainResourceArrived);
    d.Title("Cobalune 登录");
    ASSERT_EQ(d.machine.State(), LoadState::kComplete);
    d.Policy(kPageLink);
    EXPECT_EQ(Has(d.Do(EventType::kStarted), DecisionType::kWatchStart), !typed_after_commit)
        << typed_after_commit;
  }
}

// Every event is answered in every state: the last row of each event takes any state without a
// guard, and no row comes after it, where it would never be reached.
TEST(LoadMachineTable, TheLastRowOfEveryEventAnswersEveryState) {
  std::map<EventType, bool> closed;
  for (size_t i = 0; i < LoadMachine::kRowCount; ++i) {
    const LoadMachine::Row& row = LoadMachine::kRows[i];
    EXPECT_FALSE(closed[row.event]) << "never reached: " << row.what;
    if (row.from == ~LoadStates{0} && !row.guard) closed[row.event] = true;
  }
  for (int type = 0; type <= static_cast<int>(EventType::kUserInput); ++type)
    EXPECT_TRUE(closed[static_cast<EventType>(type)])
        << "unanswered in some state: " << EventTypeName(static_cast<EventType>(type));
}

// The window hides the page whenever a load fails: a page process that ends draws nothing.
TEST(LoadMachine, APageProcessEndDrawsNoPageTheWindowHides) {
  LoadMachineDriver d(/*draws_error_pages=*/false);
  d.Reach("committed");
  const std::vector<Decision> ended = d.Flagged(EventType::kPageProcessEnded, false);
  EXPECT_FALSE(Has(ended, DecisionType::kShowErrorPage));
  EXPECT_TRUE(Has(ended, DecisionType::kCompleteLater));
  EXPECT_TRUE(Has(d.Do(EventType::kCompleteNow), DecisionType::kDocumentComplete));
  EXPECT_EQ(d.machine.Document().outcome.kind, LoadOutcome::kPageProcessEnded);
}

// Once the document is in view only its own growth keeps the load alive: the engine's progress
// then counts the page's pictures too.
TEST(LoadMachine, OnlyThePagesOwnBytesKeepItsLoadAlive) {
  LoadMachineDriver d;
  d.Reach("answered");
  EXPECT_TRUE(Has(d.Do(EventType::kProgress), DecisionType::kWatchData));
  d.Commit();
  EXPECT_FALSE(Has(d.Do(EventType::kProgress), DecisionType::kWatchData));
  auto told = [&](uint64_t length) {
    LoadEvent event = LoadMachineDriver::Make(EventType::kPageAnswered, d.machine.Current());
    event.length = length;
    return Has(d.Feed(event), DecisionType::kWatchData);
  };
  EXPECT_TRUE(told(4000));
  EXPECT_FALSE(told(4000));
  EXPECT_TRUE(told(9000));
  EXPECT_FALSE(Has(d.Do(EventType::kProgress, 9999), DecisionType::kWatchData));
}

// A channel's page that forwards itself before anybody typed: the forward is the channel's load,
// watched as it was, and its document says so; once the user typed, the page's navigations are
// the user's and nobody watches them.
TEST(LoadMachine, AChannelsPageThatForwardsItselfIsStillTheChannelsLoad) {
  LoadMachineDriver d(/*draws_error_pages=*/false);
  d.Reach("complete");
  const unsigned attempt = d.machine.Attempt();
  d.Policy(kPageLink);
  const std::vector<Decision> started = d.Do(EventType::kStarted);
  EXPECT_TRUE(Has(started, DecisionType::kWatchStart));
  EXPECT_EQ(d.machine.Kind(), LoadKind::kChannel);
  EXPECT_EQ(d.machine.Attempt(), attempt);
  EXPECT_EQ(d.machine.WatchedAddress(), kChannel);
  // It never answers: the channel fails, as the forward of its page.
  d.Do(EventType::kSilent);
  EXPECT_TRUE(Has(d.Do(EventType::kCompleteNow), DecisionType::kDocumentComplete));
  EXPECT_TRUE(d.machine.Document().forwarded);
  EXPECT_EQ(d.machine.Document().outcome.kind, LoadOutcome::kNoAnswer);

  // A forward to a download is refused and the page stays as the window judged it.
  LoadMachineDriver download(/*draws_error_pages=*/false);
  download.Reach("complete");
  download.Policy(kPageLink);
  download.Do(EventType::kStarted);
  EXPECT_FALSE(Has(download.Response(200, /*shows=*/false), DecisionType::kCompleteLater));
  EXPECT_EQ(download.machine.State(), LoadState::kComplete);
  EXPECT_FALSE(download.machine.Watched());
  EXPECT_TRUE(download.Fail(EngineFailure::kPolicy).empty());
  EXPECT_EQ(download.machine.Document().outcome.kind, LoadOutcome::kShown);

  // One the engine cancels (it made a download of it), or the page stops, leaves the page too.
  LoadMachineDriver cancelled(/*draws_error_pages=*/false);
  cancelled.Reach("complete");
  cancelled.Do(EventType::kFinished);
  cancelled.Policy(kPageLink);
  cancelled.Do(EventType::kStarted);
  EXPECT_FALSE(Has(cancelled.Fail(EngineFailure::kCancelled), DecisionType::kCompleteLater));
  EXPECT_EQ(cancelled.machine.State(), LoadState::kComplete);
  EXPECT_EQ(cancelled.machine.Document().outcome.kind, LoadOutcome::kShown);

  LoadMachineDriver typed(/*draws_error_pages=*/false);
  typed.Reach("complete");
  typed.Do(EventType::kUserInput);
  typed.Policy(kPageLink);
  EXPECT_FALSE(Has(typed.Do(EventType::kStarted), DecisionType::kWatchStart));
  EXPECT_EQ(typed.machine.Kind(), LoadKind::kPageOwn);
}

}  // namespace
}  // namespace cobalune
