// What the README promises about loads, written by hand from its words and not printed from the
// machine: each row is a state a channel's load is in (reached through the engine's usual order
// of events), an event, the configuration, and what the README's sentence says must follow. A
// row asserts only what its sentence is about (the state left, the decisions that matter, the
// document that completes), never the order or the rest of the machine's decisions, so the rows
// hold however the machine is arranged inside. The shipped window draws no error pages; rows
// that hold either way run in both configurations.
//
// What the window decides on its own is not here: how many channels a start tries, a stored
// ChannelIndex out of the list, the network's return and its retries' gaps, the keys that wait
// while "清缓存" runs or while an input method composes, the progress line, the keyring.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ChannelOutcome.h"
#include "LoadMachineDriver.h"
#include "Main.h"

namespace cobalune {
namespace {

using test::kChannel;
using test::kOtherChannel;
using test::kPageLink;
using test::LoadMachineDriver;
using Decisions = std::vector<Decision>;

// A form's answer in view: its address holds what the user typed.
const std::string kFormAnswer = "http://www.cobalune.com/form.aspx?user=alice&password=S3cret%21";
const std::string kLoginTitle = "Cobalune 登录";

// Which window the row is about: the shipped one draws no error pages.
enum class Config { kShipped, kDrawing, kBoth };

bool Has(const Decisions& decisions, DecisionType type) {
  for (const Decision& d : decisions)
    if (d.type == type) return true;
  return false;
}

const Decision* First(const Decisions& decisions, DecisionType type) {
  for (const Decision& d : decisions)
    if (d.type == type) return &d;
  return nullptr;
}

const Decision* Last(const Decisions& decisions, DecisionType type) {
  for (auto d = decisions.rbegin(); d != decisions.rend(); ++d)
    if (d->type == type) return &*d;
  return nullptr;
}

void Append(Decisions& all, const Decisions& more) {
  all.insert(all.end(), more.begin(), more.end());
}

// The address the current load is committed or asked at, as the engine would spell it.
std::string Address(const LoadMachine& m) {
  return m.Kind() == LoadKind::kBlank ? std::string("about:blank") : m.WatchedAddress();
}

// The engine goes on by itself until the current load's document completes, in its usual order:
// the page process ends as the program asked, the main loop comes round, the error page loads,
// the answer and the page arrive, the title is read. Returns what was decided on the way.
Decisions Finish(LoadMachineDriver& d, Decisions last) {
  Decisions all;
  const LoadMachine& m = d.machine;
  for (int step = 0; step < 12 && !Has(last, DecisionType::kDocumentComplete); ++step) {
    if (Has(last, DecisionType::kEndPageProcess)) {
      last = d.Flagged(EventType::kPageProcessEnded, true);
      Append(all, last);
      continue;
    }
    switch (m.State()) {
      case LoadState::kEnding:
        last = d.Do(EventType::kCompleteNow);
        break;
      case LoadState::kFailing:
        // The engine reports the load it was told to stop, then starts the error page.
        if (Has(last, DecisionType::kStopEngine)) d.Fail(EngineFailure::kCancelled);
        d.Do(EventType::kStarted);
        d.Commit(Address(m));
        last = d.Do(EventType::kFinished);
        break;
      case LoadState::kErrorPage:
        if (Has(last, DecisionType::kReadTitle)) {
          last = d.Title("");
        } else {
          d.Commit(Address(m));
          last = d.Do(EventType::kFinished);
        }
        break;
      case LoadState::kJudging:
        if (Has(last, DecisionType::kMeasureBody)) {
          LoadEvent measured = LoadMachineDriver::Make(EventType::kBodyMeasured, m.Current());
          measured.length = 2000;
          last = d.Feed(measured);
        } else {
          last = d.Title(kLoginTitle);
        }
        break;
      case LoadState::kCommitted:
        last = d.Do(EventType::kMainResourceArrived);
        if (m.State() == LoadState::kCommitted) last = d.Do(EventType::kFinished);
        break;
      case LoadState::kRefused:
        // An answer refused (a download, a short error held back): the engine's policy stop.
        last = d.Fail(EngineFailure::kPolicy);
        break;
      case LoadState::kAnswered:
        last = d.Commit(Address(m));
        break;
      case LoadState::kStarted:
        last = m.Kind() == LoadKind::kBlank ? d.Commit("about:blank") : d.Response(200);
        break;
      case LoadState::kAsked:
        d.Policy(Address(m), false, false, m.Kind() == LoadKind::kReload);
        last = d.Do(EventType::kStarted);
        break;
      default:
        return all;
    }
    Append(all, last);
  }
  return all;
}

// F5 or Ctrl+R without the error panel, as the window decides it (RecoveryRules' DecideReload):
// the channel's load again while the window waits for it, else the page in view reloads.
Decisions F5(LoadMachineDriver& d) {
  if (d.machine.WindowWaits())
    return d.Navigate(d.machine.WatchedAddress(), SilenceWait::kFullBound);
  return d.Do(EventType::kReload);
}

Decisions PageAnswered(LoadMachineDriver& d, uint64_t length) {
  LoadEvent event = LoadMachineDriver::Make(EventType::kPageAnswered, d.machine.Current());
  event.length = length;
  return d.Feed(event);
}

// The states a row starts from, each reached the way the engine gets there.
const std::map<std::string, std::function<void(LoadMachineDriver&)>>& States() {
  using D = LoadMachineDriver;
  static const std::map<std::string, std::function<void(D&)>> states = {
      {"nothing yet", [](D&) {}},
      // The start-up sequence's channel (given up early when another server answers).
      {"asked", [](D& d) { d.Reach("asked"); }},
      {"taken",
       [](D& d) {
         d.Navigate();
         d.Policy(kChannel);
       }},
      {"started", [](D& d) { d.Reach("started"); }},
      {"waiting-for-password", [](D& d) { d.Reach("waiting-for-password"); }},
      {"answered", [](D& d) { d.Reach("answered"); }},
      {"committed", [](D& d) { d.Reach("committed"); }},
      {"judging", [](D& d) { d.Reach("judging"); }},
      {"page in view",
       [](D& d) {
         d.Reach("complete");
         d.Do(EventType::kFinished);  // pictures and all
       }},
      {"failure on its way",
       [](D& d) {
         d.Reach("started");
         d.Fail(EngineFailure::kNetwork);
         d.Do(EventType::kFinished);
       }},
      {"failed",
       [](D& d) {
         d.Reach("started");
         d.Fail(EngineFailure::kNetwork);
         Finish(d, d.Do(EventType::kFinished));
       }},
      // The window hides the page and loads the blank page behind the panel.
      {"panel",
       [](D& d) {
         States().at("failed")(d);
         Finish(d, d.Navigate("about:blank"));
       }},
      {"next channel asked",
       [](D& d) {
         States().at("failed")(d);
         d.Navigate("about:blank");
         d.Navigate(kOtherChannel, SilenceWait::kMayGiveUpEarly);
       }},
      {"next channel started",
       [](D& d) {
         States().at("next channel asked")(d);
         d.Policy(kOtherChannel);
         d.Do(EventType::kStarted);
       }},
      {"panel, pick started",
       [](D& d) {
         States().at("panel")(d);
         d.Navigate(kOtherChannel, SilenceWait::kFullBound);
         d.Policy(kOtherChannel);
         d.Do(EventType::kStarted);
       }},
      {"short error",
       [](D& d) {
         d.Reach("started");
         d.Response(503, true, 100);
       }},
      {"short error, completed",
       [](D& d) {
         d.Reach("started");
         Finish(d, d.Response(503, true, 100));
       }},
      {"answer refused",
       [](D& d) {
         d.Reach("started");
         d.Response(200, /*shows=*/false);
       }},
      {"waiting for a certificate",
       [](D& d) {
         d.Reach("started");
         d.CertificateAsked();
       }},
      {"password refused",
       [](D& d) {
         d.Reach("waiting-for-password");
         d.Flagged(EventType::kPasswordAnswered, false);
       }},
      {"given up as silent",
       [](D& d) {
         d.Reach("started");
         d.Do(EventType::kSilent);
       }},
      {"proxy asks for a password",
       [](D& d) {
         d.Reach("started");
         d.Flagged(EventType::kPasswordAsked, true);
       }},
      {"password given",
       [](D& d) {
         d.Reach("waiting-for-password");
         d.Flagged(EventType::kPasswordAnswered, true);
       }},
      // The network process passes the question on before the page process reports the start.
      {"question before the start",
       [](D& d) {
         States().at("taken")(d);
         d.Flagged(EventType::kPasswordAsked, false);
       }},
      {"picture asks for a password",
       [](D& d) {
         States().at("page in view")(d);
         d.Flagged(EventType::kPasswordAsked, false);
       }},
      {"answered, picture asks for a password",
       [](D& d) {
         d.Reach("answered");
         d.Flagged(EventType::kPasswordAsked, false);
       }},
      {"committed, unresponsive",
       [](D& d) {
         d.Reach("committed");
         d.Flagged(EventType::kResponsiveness, false);
       }},
      {"committed, silent page",
       [](D& d) {
         d.Reach("committed");
         d.Do(EventType::kPageSilent);
       }},
      {"committed, dialog open",
       [](D& d) {
         d.Reach("committed");
         d.Flagged(EventType::kScriptDialog, true);
       }},
      {"frozen page ended",
       [](D& d) {
         States().at("committed, unresponsive")(d);
         d.Do(EventType::kFrozen);
         d.Flagged(EventType::kPageProcessEnded, true);
       }},
      {"page in view, unresponsive",
       [](D& d) {
         States().at("page in view")(d);
         d.Flagged(EventType::kResponsiveness, false);
       }},
      {"page in view, dialog open",
       [](D& d) {
         States().at("page in view")(d);
         d.Flagged(EventType::kScriptDialog, true);
       }},
      {"page in view, dialog open, unresponsive",
       [](D& d) {
         States().at("page in view, dialog open")(d);
         d.Flagged(EventType::kResponsiveness, false);
       }},
      // Another channel the user picked over the page in view, waited for in full.
      {"pick asked",
       [](D& d) {
         States().at("page in view")(d);
         d.Navigate(kOtherChannel, SilenceWait::kFullBound);
       }},
      {"pick taken",
       [](D& d) {
         States().at("pick asked")(d);
         d.Policy(kOtherChannel);
       }},
      {"pick started",
       [](D& d) {
         States().at("pick taken")(d);
         d.Do(EventType::kStarted);
       }},
      {"pick answered",
       [](D& d) {
         States().at("pick started")(d);
         d.Response(200);
       }},
      {"pick committed",
       [](D& d) {
         States().at("pick answered")(d);
         d.Commit(kOtherChannel);
       }},
      {"pick complete",
       [](D& d) {
         States().at("pick committed")(d);
         d.Do(EventType::kMainResourceArrived);
         d.Title(kLoginTitle);
         d.Do(EventType::kFinished);
       }},
      {"pick waiting for password",
       [](D& d) {
         States().at("pick started")(d);
         d.Flagged(EventType::kPasswordAsked, false);
       }},
      {"pick stopped",
       [](D& d) {
         States().at("pick started")(d);
         d.Flagged(EventType::kStop, true);
       }},
      {"reload asked",
       [](D& d) {
         States().at("page in view")(d);
         d.Do(EventType::kReload);
       }},
      // The channel's page sends itself on before anybody typed.
      {"forwarding",
       [](D& d) {
         States().at("page in view")(d);
         d.Policy(kPageLink);
         d.Do(EventType::kStarted);
       }},
      {"user's page started",
       [](D& d) {
         States().at("page in view")(d);
         d.Do(EventType::kUserInput);
         d.Policy(kPageLink);
         d.Do(EventType::kStarted);
       }},
      {"linked page in view",
       [](D& d) {
         States().at("user's page started")(d);
         d.Response(200);
         d.Commit(kPageLink);
         d.Do(EventType::kMainResourceArrived);
         d.Title("Cobalune");
         d.Do(EventType::kFinished);
       }},
      {"linked page, pick stopped",
       [](D& d) {
         States().at("linked page in view")(d);
         d.Navigate(kOtherChannel, SilenceWait::kFullBound);
         d.Policy(kOtherChannel);
         d.Do(EventType::kStarted);
         d.Flagged(EventType::kStop, true);
       }},
      {"linked page, pick stopped before start",
       [](D& d) {
         States().at("linked page in view")(d);
         d.Navigate(kOtherChannel, SilenceWait::kFullBound);
         d.Flagged(EventType::kStop, false);
       }},
      {"form answer in view",
       [](D& d) {
         States().at("page in view")(d);
         d.Do(EventType::kUserInput);
         d.Policy(kFormAnswer);
         d.Do(EventType::kStarted);
         d.Response(200);
         d.Commit(kFormAnswer);
         d.Do(EventType::kMainResourceArrived);
         d.Title("Cobalune");
         d.Do(EventType::kFinished);
       }},
  };
  return states;
}

using Step = std::function<Decisions(LoadMachineDriver&)>;

// The events, each as the engine and the window bring it: one step or a few in a row.
const std::map<std::string, std::vector<Step>>& Events() {
  using D = LoadMachineDriver;
  auto fail = [](EngineFailure failure, LoadOutcome outcome = LoadOutcome::kCannotConnect) {
    return Step([failure, outcome](D& d) { return d.Fail(failure, outcome); });
  };
  auto short_answer = [](int status) {
    return Step([status](D& d) { return d.Response(status, true, 100); });
  };
  const Step finished = [](D& d) { return d.Do(EventType::kFinished); };
  const Step started = [](D& d) { return d.Do(EventType::kStarted); };
  const Step silent = [](D& d) { return d.Do(EventType::kSilent); };
  const Step frozen = [](D& d) { return d.Do(EventType::kFrozen); };
  const Step page_silent = [](D& d) { return d.Do(EventType::kPageSilent); };
  const Step ended_by_us = [](D& d) { return d.Flagged(EventType::kPageProcessEnded, true); };
  const Step escape = [](D& d) { return d.Flagged(EventType::kStop, true); };
  const Step escape_idle = [](D& d) { return d.Flagged(EventType::kStop, false); };
  const Step alt_left = [](D& d) { return d.Policy(kPageLink, false, /*back_forward=*/true); };
  const Step link = [](D& d) { return d.Policy(kPageLink); };
  const Step pick = [](D& d) { return d.Navigate(kOtherChannel, SilenceWait::kFullBound); };
  const Step blank = [](D& d) { return d.Navigate("about:blank"); };
  const Step reload = [](D& d) { return d.Do(EventType::kReload); };
  static const std::map<std::string, std::vector<Step>> events = {
      {"nothing", {}},
      // The program's calls, as the window makes them.
      {"navigate", {[](D& d) { return d.Navigate(kChannel, SilenceWait::kMayGiveUpEarly); }}},
      {"pick", {pick}},
      {"pick the selected channel",
       {[](D& d) { return d.Navigate(kChannel, SilenceWait::kFullBound); }}},
      {"next channel",
       {blank, [](D& d) { return d.Navigate(kOtherChannel, SilenceWait::kMayGiveUpEarly); }}},
      {"last channel",
       {blank, [](D& d) { return d.Navigate(kOtherChannel, SilenceWait::kFullBound); }}},
      {"next channel, then the refused load ends",
       {blank, [](D& d) { return d.Navigate(kOtherChannel, SilenceWait::kMayGiveUpEarly); },
        fail(EngineFailure::kPolicy), finished, [](D& d) { return d.Policy(kOtherChannel); },
        started}},
      {"retry", {[](D& d) { return d.Navigate(kChannel, SilenceWait::kMayGiveUpEarly); }}},
      {"pick, then the old load is cancelled", {pick, fail(EngineFailure::kCancelled), finished}},
      {"a pick arrives in view",
       {pick, [](D& d) { return d.Policy(kOtherChannel); }, started,
        [](D& d) { return d.Response(200); }, [](D& d) { return d.Commit(kOtherChannel); }}},
      {"F5", {F5}},
      {"F5, its page commits",
       {reload, [](D& d) { return d.Policy(kPageLink, false, false, /*reload=*/true); }, started,
        [](D& d) { return d.Response(200); }, [](D& d) { return d.Commit(kPageLink); }}},
      {"Escape", {escape}},
      {"Escape (engine idle)", {escape_idle}},
      {"Escape, then the engine asks for it",
       {escape_idle, [](D& d) { return d.Policy(kOtherChannel); }}},
      {"Escape, then the engine starts it", {escape_idle, started}},
      {"Escape, then the engine cancels it", {escape, fail(EngineFailure::kCancelled), finished}},
      {"Escape, then the frozen bound", {escape, frozen}},
      // The page's own navigations.
      {"the page navigates", {link}},
      {"Alt+Left", {alt_left}},
      {"the page navigates to file:", {[](D& d) { return d.Policy("file:///etc/passwd"); }}},
      {"the page forwards itself", {link, started}},
      {"the user follows a link",
       {[](D& d) { return d.Do(EventType::kUserInput); }, link, started,
        [](D& d) { return d.Response(200); }, [](D& d) { return d.Commit(kPageLink); }}},
      // The engine's reports.
      {"started", {started}},
      {"the engine takes it and starts it",
       {[](D& d) {
          const LoadMachine& m = d.machine;
          return d.Policy(Address(m), false, false, m.Kind() == LoadKind::kReload);
        },
        started}},
      {"committed", {[](D& d) { return d.Commit(d.machine.WatchedAddress()); }}},
      {"main resource arrived", {[](D& d) { return d.Do(EventType::kMainResourceArrived); }}},
      {"title read", {[](D& d) { return d.Title(kLoginTitle); }}},
      {"network failure", {fail(EngineFailure::kNetwork), finished}},
      {"name not resolved",
       {fail(EngineFailure::kNetwork, LoadOutcome::kNameNotResolved), finished}},
      {"certificate expired",
       {[](D& d) {
          LoadEvent event = D::Make(EventType::kCertificate, d.machine.EngineLoad());
          event.certificate = CertificateProblems::kExpired;
          return d.Feed(event);
        },
        fail(EngineFailure::kNetwork, LoadOutcome::kInsecure), finished}},
      {"answer 200", {[](D& d) { return d.Response(200); }}},
      {"short answer 401", {short_answer(401)}},
      {"short answer 403", {short_answer(403)}},
      {"short answer 404", {short_answer(404)}},
      {"short answer 410", {short_answer(410)}},
      {"short answer 418", {short_answer(418)}},
      {"short answer 503", {short_answer(503)}},
      {"answer 500 of unknown length, short body",
       {[](D& d) { return d.Response(500, true, 0); },
        [](D& d) { return d.Commit(d.machine.WatchedAddress()); },
        [](D& d) { return d.Do(EventType::kMainResourceArrived); },
        [](D& d) {
          LoadEvent event = D::Make(EventType::kBodyMeasured, d.machine.Current());
          event.length = 100;
          return d.Feed(event);
        }}},
      {"a download answer", {[](D& d) { return d.Response(200, /*shows=*/false); }}},
      {"a download answer, then the engine's refusal",
       {[](D& d) { return d.Response(200, /*shows=*/false); }, fail(EngineFailure::kPolicy),
        finished}},
      {"a file: channel",
       {[](D& d) { return d.Navigate("file:///etc/passwd", SilenceWait::kMayGiveUpEarly); }}},
      {"a javascript: channel",
       {[](D& d) { return d.Navigate("javascript:alert(1)", SilenceWait::kMayGiveUpEarly); }}},
      {"the page process crashes",
       {[](D& d) { return d.Flagged(EventType::kPageProcessEnded, false); }}},
      {"progress", {[](D& d) { return d.Do(EventType::kProgress); }}},
      {"progress, then the silence bound",
       {[](D& d) { return d.Do(EventType::kProgress); }, silent}},
      {"the page grows", {[](D& d) { return PageAnswered(d, 5000); }}},
      {"password asked", {[](D& d) { return d.Flagged(EventType::kPasswordAsked, false); }}},
      {"proxy password asked", {[](D& d) { return d.Flagged(EventType::kPasswordAsked, true); }}},
      {"确定", {[](D& d) { return d.Flagged(EventType::kPasswordAnswered, true); }}},
      {"取消", {[](D& d) { return d.Flagged(EventType::kPasswordAnswered, false); }}},
      {"certificate asked", {[](D& d) { return d.CertificateAsked(); }}},
      {"certificate given, then its PIN asked",
       {[](D& d) { return d.Flagged(EventType::kPasswordAnswered, true); },
        [](D& d) { return d.CertificateAsked(); }}},
      {"取消 at the certificate's box", {[](D& d) { return d.CertificateRefused(); }}},
      {"the PIN refused three times",
       {[](D& d) { return d.CertificateRefused(LoadOutcome::kPinRefused); }}},
      {"the token locked", {[](D& d) { return d.CertificateRefused(LoadOutcome::kTokenLocked); }}},
      {"question dropped with its load",
       {[](D& d) { return d.Do(EventType::kPasswordWithdrawn); }, fail(EngineFailure::kCancelled)}},
      {"question dropped with its load, and asked again",
       {[](D& d) { return d.Do(EventType::kPasswordWithdrawn); }, fail(EngineFailure::kCancelled),
        [](D& d) { return d.Policy(kChannel); }, started,
        [](D& d) { return d.Flagged(EventType::kPasswordAsked, false); }}},
      {"question withdrawn, the start, the drop",
       {[](D& d) { return d.Do(EventType::kPasswordWithdrawn); }, started,
        fail(EngineFailure::kCancelled)}},
      // The watches' verdicts and the page's answers.
      {"silence bound", {silent}},
      {"silence bound, the page in view silent and ended", {silent, page_silent, ended_by_us}},
      {"unresponsive", {[](D& d) { return d.Flagged(EventType::kResponsiveness, false); }}},
      {"unresponsive, then the frozen bound",
       {[](D& d) { return d.Flagged(EventType::kResponsiveness, false); }, frozen}},
      {"frozen bound", {frozen}},
      {"answers again, then the frozen bound",
       {[](D& d) { return d.Flagged(EventType::kResponsiveness, true); }, frozen}},
      {"page silent", {page_silent}},
      {"page silent, then its process ended", {page_silent, ended_by_us}},
      {"the page answers, then the frozen bound",
       {[](D& d) { return PageAnswered(d, 100); }, frozen}},
      {"pick, then the old page's frozen bound", {[](D& d) {
         const LoadSerial old = d.machine.Current();
         Decisions all = d.Navigate(kOtherChannel, SilenceWait::kFullBound);
         Append(all, d.Do(EventType::kFrozen, old));
         return all;
       }}},
      {"dialog opens", {[](D& d) { return d.Flagged(EventType::kScriptDialog, true); }}},
      {"dialog closes", {[](D& d) { return d.Flagged(EventType::kScriptDialog, false); }}},
      {"dialog closes, then the frozen bound",
       {[](D& d) { return d.Flagged(EventType::kScriptDialog, false); }, frozen}},
  };
  return events;
}

// One promise: from a state, an event, and what must follow. Unset fields are not promised.
struct Row {
  const char* says;   // the README's words this row stands for
  const char* state;  // from States()
  const char* event;  // from Events()
  Config config = Config::kBoth;
  const char* after = nullptr;  // the state it leaves (LoadStateName)
  // Decisions the event must bring, and with "!" ones it must not: "stop-engine !error-page".
  const char* decides = "";
  // The document that completes, as the engine goes on by itself (Finish): its outcome, the
  // HTTP status (-1: any), its title (nullptr: a failure title for a failure, else none).
  std::optional<LoadOutcome> outcome{};
  int status = -1;
  const char* title = nullptr;
  CertificateProblems certificate = CertificateProblems::kNone;  // checked with an outcome
  std::optional<bool> network{};    // the outcome counts as the network's failure
  std::optional<bool> forwarded{};  // the document is a forward of the channel's page
  std::optional<StopResult> stop{};
  std::optional<bool> waits{};        // the window waits for a channel's load after the event
  std::optional<SilenceWait> wait{};  // how the watch started by the event waits
  const char* uri = nullptr;          // the address the engine is asked for
  const char* watching = nullptr;     // the channel the silence watch is about
  const char* log = nullptr;          // a log line holds this
  const char* no_log = nullptr;       // no log line holds this
  bool keeps_document = false;        // the document in view stays as the window judged it
};

std::string ConfigName(bool draws) {
  return draws ? "drawing error pages" : "shipped, no error pages drawn";
}

std::string Describe(const Row& row, bool draws) {
  return std::string(row.state) + " + " + row.event + " (" + ConfigName(draws) + "): \"" +
         row.says + "\"";
}

std::optional<DecisionType> DecisionNamed(const std::string& name) {
  for (int type = 0; type <= static_cast<int>(DecisionType::kLog); ++type)
    if (name == DecisionTypeName(static_cast<DecisionType>(type)))
      return static_cast<DecisionType>(type);
  return std::nullopt;
}

bool SameDocument(const DocumentFacts& a, const DocumentFacts& b) {
  return a.exists == b.exists && a.title == b.title && a.blank == b.blank &&
         a.outcome.kind == b.outcome.kind && a.outcome.http_status == b.outcome.http_status &&
         a.forwarded == b.forwarded;
}

bool NamesAFailure(const std::string& title) {
  for (std::string_view phrase : ErrorTitlePhrases)
    if (title.find(phrase) != std::string::npos) return true;
  return false;
}

// What of the row does not hold; empty when all of it does.
std::vector<std::string> Check(const Row& row, bool draws) {
  std::vector<std::string> wrong;
  const auto state = States().find(row.state);
  const auto event = Events().find(row.event);
  if (state == States().end() || event == Events().end()) return {"no such state or event"};
  LoadMachineDriver d(draws);
  state->second(d);
  const DocumentFacts before = d.machine.Document();
  // What the engine was last told stays its word when the event told it nothing (an answer
  // refused before an Escape that changed nothing is still refused).
  Decisions decided, last = d.last;
  for (const Step& step : event->second) {
    Decisions now = step(d);
    if (!now.empty()) last = now;
    Append(decided, now);
  }
  const LoadMachine& m = d.machine;

  if (row.after && row.after != std::string(LoadStateName(m.State())))
    wrong.push_back(std::string("leaves ") + LoadStateName(m.State()) + ", not " + row.after);
  std::istringstream names(row.decides);
  for (std::string name; names >> name;) {
    const bool must = name[0] != '!';
    const std::optional<DecisionType> type = DecisionNamed(must ? name : name.substr(1));
    if (!type) {
      wrong.push_back("no decision is named " + name);
    } else if (Has(decided, *type) != must) {
      wrong.push_back(std::string(must ? "does not decide " : "decides ") +
                      DecisionTypeName(*type) + " (" + LoadMachineDriver::Names(decided) + ")");
    }
  }
  if (row.stop && m.LastStop() != *row.stop)
    wrong.push_back("the stop reports " + std::to_string(static_cast<int>(m.LastStop())));
  if (row.waits && m.WindowWaits() != *row.waits)
    wrong.push_back(*row.waits ? "the window does not wait" : "the window still waits");
  if (row.wait) {
    const Decision* watch = First(decided, DecisionType::kWatchStart);
    if (!watch)
      wrong.push_back("no watch starts");
    else if (watch->wait != *row.wait)
      wrong.push_back("the watch waits the other way");
  }
  if (row.uri) {
    const Decision* load = Last(decided, DecisionType::kLoadUri);
    if (!load)
      wrong.push_back("the engine is asked for nothing");
    else if (load->text != row.uri)
      wrong.push_back("the engine is asked for " + load->text);
  }
  if (row.watching && m.WatchedAddress() != row.watching)
    wrong.push_back("the watch is about " + m.WatchedAddress());
  const std::vector<std::string> logs = LoadMachineDriver::Logs(decided);
  auto logged = [&](const char* text) {
    for (const std::string& line : logs)
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  if (row.log && !logged(row.log)) {
    std::string lines;
    for (const std::string& line : logs) lines += " [" + line + "]";
    wrong.push_back(std::string("no log line says \"") + row.log + "\":" + lines);
  }
  if (row.no_log && logged(row.no_log))
    wrong.push_back(std::string("a log line says \"") + row.no_log + "\"");
  if (row.keeps_document &&
      (Has(decided, DecisionType::kDocumentComplete) || !SameDocument(before, m.Document())))
    wrong.push_back("the document in view changed");

  if (row.outcome) {
    // The engine goes on from the event's last step, unless the document already completed.
    const bool completed = Has(decided, DecisionType::kDocumentComplete);
    const DocumentFacts& document = m.Document();
    if (!completed && !Has(Finish(d, last), DecisionType::kDocumentComplete)) {
      wrong.push_back(std::string("no document completes; the load is left ") +
                      LoadStateName(m.State()));
    } else {
      if (document.outcome.kind != *row.outcome)
        wrong.push_back("completes with outcome " +
                        std::to_string(static_cast<int>(document.outcome.kind)) + ", \"" +
                        OutcomeText(document.outcome) + "\"");
      if (row.status >= 0 && document.outcome.http_status != row.status)
        wrong.push_back("completes with status " + std::to_string(document.outcome.http_status));
      if (*row.outcome == LoadOutcome::kInsecure && document.outcome.certificate != row.certificate)
        wrong.push_back("completes with other certificate problems");
      const bool failure = *row.outcome != LoadOutcome::kShown;
      if (row.title ? document.title != row.title : NamesAFailure(document.title) != failure)
        wrong.push_back("completes with the title \"" + document.title + "\"");
      if (row.network && IsNetworkFailure(document.outcome.kind) != *row.network)
        wrong.push_back(*row.network ? "not a network failure" : "a network failure");
      if (row.forwarded && document.forwarded != *row.forwarded)
        wrong.push_back(*row.forwarded ? "not a forward" : "a forward");
    }
  }
  return wrong;
}

std::vector<bool> Configs(Config config) {
  switch (config) {
    case Config::kShipped:
      return {false};
    case Config::kDrawing:
      return {true};
    case Config::kBoth:
      break;
  }
  return {false, true};
}

template <size_t N>
void ExpectHeld(const Row (&rows)[N]) {
  for (const Row& row : rows) {
    for (bool draws : Configs(row.config)) {
      std::string why;
      for (const std::string& w : Check(row, draws)) why += "\n    " + w;
      EXPECT_TRUE(why.empty()) << Describe(row, draws) << why;
    }
  }
}

constexpr auto kFull = SilenceWait::kFullBound;
constexpr auto kEarly = SilenceWait::kMayGiveUpEarly;
constexpr auto kShipped = Config::kShipped;
constexpr auto kDrawing = Config::kDrawing;

// "When a channel fails."
const char kHidden[] =
    "A page that does not load (no connection, a server error, a missing page) is hidden behind "
    "the message";
const char kNextByItself[] =
    "Right after start-up the launcher then tries the next channel by itself";
const char kAsAPick[] = "A channel you pick while that is going on is waited for as a pick";
const char kPickFails[] = "if it fails, the launcher goes on from it to the next";
const char kPickAgain[] =
    "pick a channel to try again (picking the one already selected loads it again)";
const char kAtOnce[] =
    "a short error answer (under 512 bytes) is known as the channel's failure when its headers "
    "arrive, and the window goes on to the next channel at once, without waiting for the engine "
    "to end the refused load";
const char kNothingDrawn[] =
    "A failed channel costs little because nothing is drawn for it [...] The page is hidden "
    "behind the error panel, so no error page is loaded behind it.";

const Row kWhenAChannelFails[] = {
    {.says = kHidden,
     .state = "started",
     .event = "network failure",
     .config = kShipped,
     .after = "ending",
     .decides = "complete-later !error-page",
     .outcome = LoadOutcome::kCannotConnect},
    {.says = kHidden,
     .state = "started",
     .event = "network failure",
     .config = kDrawing,
     .after = "failing",
     .decides = "error-page",
     .outcome = LoadOutcome::kCannotConnect},
    {.says = kHidden,
     .state = "started",
     .event = "short answer 503",
     .config = kShipped,
     .after = "ending",
     .decides = "ignore !error-page",
     .outcome = LoadOutcome::kHttpError,
     .status = 503},
    {.says = kHidden,
     .state = "started",
     .event = "short answer 503",
     .config = kDrawing,
     .decides = "ignore",
     .outcome = LoadOutcome::kHttpError,
     .status = 503},
    {.says = kHidden,
     .state = "started",
     .event = "short answer 404",
     .outcome = LoadOutcome::kHttpError,
     .status = 404,
     .title = "无法找到该页"},
    // The connection reset halfway through the page.
    {.says = kHidden,
     .state = "committed",
     .event = "network failure",
     .outcome = LoadOutcome::kCannotConnect},
    {.says = kHidden,
     .state = "user's page started",
     .event = "network failure",
     .outcome = LoadOutcome::kCannotConnect},
    {.says = kNextByItself,
     .state = "failed",
     .event = "next channel",
     .after = "asked",
     .decides = "load-uri watch-start",
     .waits = true,
     .wait = kEarly,
     .uri = "http://www.cobalune.net/ClientLogin.aspx"},
    {.says = kAtOnce,
     .state = "short error",
     .event = "nothing",
     .config = kShipped,
     .after = "ending",
     .outcome = LoadOutcome::kHttpError,
     .status = 503},
    {.says = kAtOnce,
     .state = "short error, completed",
     .event = "next channel, then the refused load ends",
     .config = kShipped,
     .after = "started",
     .decides = "!document-complete !error-page",
     .waits = true},
    {.says = kNothingDrawn,
     .state = "committed",
     .event = "the page process crashes",
     .config = kShipped,
     .decides = "!error-page",
     .outcome = LoadOutcome::kPageProcessEnded},
    {.says = kNothingDrawn,
     .state = "given up as silent",
     .event = "nothing",
     .config = kShipped,
     .after = "ending",
     .outcome = LoadOutcome::kNoAnswer},
    {.says = kAsAPick,
     .state = "next channel started",
     .event = "pick the selected channel",
     .after = "asked",
     .decides = "load-uri watch-start",
     .wait = kFull,
     .uri = "http://www.cobalune.com/ClientLogin.aspx"},
    {.says = kAsAPick,
     .state = "next channel started",
     .event = "pick, then the old load is cancelled",
     .after = "asked",
     .decides = "!document-complete !complete-later !error-page",
     .waits = true},
    {.says = kPickFails,
     .state = "pick started",
     .event = "network failure",
     .outcome = LoadOutcome::kCannotConnect},
    {.says = kPickAgain,
     .state = "panel",
     .event = "pick the selected channel",
     .after = "asked",
     .decides = "load-uri watch-start",
     .waits = true,
     .wait = kFull,
     .uri = "http://www.cobalune.com/ClientLogin.aspx"},
    // A short error answer without a Content-Length is measured once its body is in; nothing is
    // drawn behind the panel for it.
    {.says = kNothingDrawn,
     .state = "started",
     .event = "answer 500 of unknown length, short body",
     .config = kShipped,
     .decides = "!error-page",
     .outcome = LoadOutcome::kHttpError,
     .status = 500},
    // A channel whose address the launcher does not show fails with nothing drawn.
    {.says = kNothingDrawn,
     .state = "nothing yet",
     .event = "a file: channel",
     .config = kShipped,
     .decides = "!error-page",
     .outcome = LoadOutcome::kNotLoginPage},
};

// "Trying again."
const char kLines[] = "one line for each channel tried says what failed";
const char kRetry[] =
    "The button \"重试\" beside the message, F5 or Ctrl+R try again: the start-up sequence runs "
    "again from the selected channel, with its switching.";
const char kF5OnItsWay[] =
    "While a channel's page is still on its way, F5 and Ctrl+R start that channel's load again";
const char kF5Shows[] = "once a page shows, they reload it";
const char kEscapeBefore[] =
    "a channel's load stopped before its page came leaves what was there before, the page from "
    "before with the list naming its channel again";
const char kEscapePanel[] =
    "or the error panel with its lines and \"重试\", the list naming the channel the panel was "
    "about";
const char kEscapeArriving[] =
    "A page stopped while it was arriving stays as far as it came, as that channel's page.";
const char kEscapeFailed[] =
    "Escape right after a load failed leaves its failure as it is: the panel comes with its line "
    "and \"重试\".";
const char kWaitsForThePick[] =
    "While a channel's load is on its way, the page still in view can neither go elsewhere by "
    "itself nor be moved with Alt+Left: the window waits for the channel you asked for.";

const Row kTryingAgain[] = {
    {.says = kLines,
     .state = "started",
     .event = "name not resolved",
     .outcome = LoadOutcome::kNameNotResolved},
    {.says = kLines,
     .state = "started",
     .event = "network failure",
     .outcome = LoadOutcome::kCannotConnect},
    {.says = kLines,
     .state = "started",
     .event = "silence bound",
     .outcome = LoadOutcome::kNoAnswer},
    {.says = kLines,
     .state = "started",
     .event = "certificate expired",
     .outcome = LoadOutcome::kInsecure,
     .certificate = CertificateProblems::kExpired},
    {.says = kLines,
     .state = "started",
     .event = "short answer 401",
     .outcome = LoadOutcome::kHttpError,
     .status = 401},
    {.says = kLines,
     .state = "started",
     .event = "short answer 403",
     .outcome = LoadOutcome::kHttpError,
     .status = 403},
    {.says = kLines,
     .state = "started",
     .event = "short answer 410",
     .outcome = LoadOutcome::kHttpError,
     .status = 410,
     .title = "无法找到该页"},
    {.says = kLines,
     .state = "started",
     .event = "short answer 418",
     .outcome = LoadOutcome::kHttpError,
     .status = 418},
    {.says = kLines,
     .state = "started",
     .event = "answer 500 of unknown length, short body",
     .outcome = LoadOutcome::kHttpError,
     .status = 500},
    {.says = kLines,
     .state = "committed",
     .event = "the page process crashes",
     .outcome = LoadOutcome::kPageProcessEnded},
    {.says = kLines,
     .state = "committed, unresponsive",
     .event = "frozen bound",
     .outcome = LoadOutcome::kPageUnresponsive},
    {.says = kRetry,
     .state = "panel",
     .event = "retry",
     .after = "asked",
     .decides = "load-uri watch-start",
     .waits = true,
     .wait = kEarly,
     .uri = "http://www.cobalune.com/ClientLogin.aspx"},
    {.says = kF5OnItsWay,
     .state = "asked",
     .event = "F5",
     .after = "asked",
     .decides = "load-uri !reload-page",
     .uri = "http://www.cobalune.com/ClientLogin.aspx"},
    {.says = kF5OnItsWay,
     .state = "started",
     .event = "F5",
     .after = "asked",
     .decides = "load-uri !reload-page",
     .uri = "http://www.cobalune.com/ClientLogin.aspx"},
    {.says = kF5OnItsWay,
     .state = "answered",
     .event = "F5",
     .after = "asked",
     .decides = "load-uri !reload-page",
     .uri = "http://www.cobalune.com/ClientLogin.aspx"},
    {.says = kF5OnItsWay,
     .state = "committed",
     .event = "F5",
     .after = "asked",
     .decides = "load-uri !reload-page",
     .uri = "http://www.cobalune.com/ClientLogin.aspx"},
    {.says = kF5OnItsWay,
     .state = "pick started",
     .event = "F5",
     .after = "asked",
     .decides = "load-uri !reload-page",
     .uri = "http://www.cobalune.net/ClientLogin.aspx"},
    {.says = kF5OnItsWay,
     .state = "next channel asked",
     .event = "F5",
     .decides = "load-uri !reload-page",
     .uri = "http://www.cobalune.net/ClientLogin.aspx"},
    {.says = kF5OnItsWay, .state = "judging", .event = "nothing", .waits = true},
    {.says = kF5OnItsWay, .state = "failure on its way", .event = "nothing", .waits = true},
    {.says = kF5Shows, .state = "page in view", .event = "nothing", .waits = false},
    {.says = kF5Shows,
     .state = "page in view",
     .event = "F5",
     .decides = "reload-page !load-uri",
     .outcome = LoadOutcome::kShown},
    {.says = kF5Shows,
     .state = "linked page in view",
     .event = "F5",
     .decides = "reload-page !load-uri",
     .outcome = LoadOutcome::kShown},
    {.says = kEscapeBefore,
     .state = "pick asked",
     .event = "Escape (engine idle)",
     .decides = "!document-complete",
     .stop = StopResult::kStoppedBeforeItsPage,
     .waits = false,
     .keeps_document = true},
    {.says = kEscapeBefore,
     .state = "pick asked",
     .event = "Escape, then the engine asks for it",
     .decides = "ignore !use !document-complete !new-document",
     .waits = false,
     .keeps_document = true},
    {.says = kEscapeBefore,
     .state = "pick taken",
     .event = "Escape, then the engine starts it",
     .decides = "stop-engine !document-complete !new-document",
     .waits = false,
     .keeps_document = true},
    {.says = kEscapeBefore,
     .state = "pick started",
     .event = "Escape",
     .after = "stopped",
     .decides = "stop-engine !document-complete",
     .stop = StopResult::kStoppedBeforeItsPage,
     .waits = false,
     .keeps_document = true},
    {.says = kEscapeBefore,
     .state = "pick answered",
     .event = "Escape",
     .decides = "stop-engine !document-complete",
     .stop = StopResult::kStoppedBeforeItsPage,
     .waits = false,
     .keeps_document = true},
    {.says = kEscapeBefore,
     .state = "pick started",
     .event = "Escape, then the engine cancels it",
     .decides = "!document-complete !complete-later !error-page",
     .waits = false,
     .keeps_document = true},
    {.says = kEscapePanel,
     .state = "panel, pick started",
     .event = "Escape",
     .decides = "stop-engine !document-complete !complete-later !error-page",
     .stop = StopResult::kStoppedBeforeItsPage,
     .waits = false,
     .keeps_document = true},
    {.says = kEscapePanel,
     .state = "next channel started",
     .event = "Escape",
     .decides = "stop-engine !document-complete !complete-later !error-page",
     .stop = StopResult::kStoppedBeforeItsPage,
     .waits = false},
    {.says = kEscapePanel,
     .state = "next channel asked",
     .event = "Escape (engine idle)",
     .decides = "!document-complete !complete-later !error-page",
     .stop = StopResult::kStoppedBeforeItsPage,
     .waits = false},
    {.says = kEscapeArriving,
     .state = "pick committed",
     .event = "Escape",
     .decides = "stop-engine !error-page !complete-later",
     .outcome = LoadOutcome::kShown,
     .stop = StopResult::kStopped},
    {.says = kEscapeArriving,
     .state = "committed",
     .event = "Escape",
     .decides = "stop-engine !error-page !complete-later",
     .outcome = LoadOutcome::kShown,
     .stop = StopResult::kStopped},
    {.says = kEscapeFailed,
     .state = "failure on its way",
     .event = "Escape (engine idle)",
     .decides = "!stop-engine",
     .outcome = LoadOutcome::kCannotConnect,
     .stop = StopResult::kNothing},
    {.says = kEscapeFailed,
     .state = "failure on its way",
     .event = "Escape",
     .decides = "!stop-engine",
     .outcome = LoadOutcome::kCannotConnect,
     .stop = StopResult::kNothing},
    // The engine still winds the refused load down.
    {.says = kEscapeFailed,
     .state = "short error",
     .event = "Escape",
     .config = kShipped,
     .decides = "!stop-engine",
     .outcome = LoadOutcome::kHttpError,
     .status = 503,
     .stop = StopResult::kNothing},
    {.says = kEscapeFailed,
     .state = "password refused",
     .event = "Escape",
     .outcome = LoadOutcome::kSignInCancelled,
     .status = 401,
     .stop = StopResult::kNothing},
    {.says = kEscapeFailed,
     .state = "given up as silent",
     .event = "Escape",
     .outcome = LoadOutcome::kNoAnswer,
     .stop = StopResult::kNothing},
    {.says = kEscapeFailed,
     .state = "frozen page ended",
     .event = "Escape",
     .outcome = LoadOutcome::kPageUnresponsive,
     .stop = StopResult::kNothing},
    {.says = kWaitsForThePick,
     .state = "pick asked",
     .event = "the page navigates",
     .decides = "ignore !use",
     .waits = true},
    {.says = kWaitsForThePick,
     .state = "pick asked",
     .event = "Alt+Left",
     .decides = "ignore !use"},
    {.says = kWaitsForThePick,
     .state = "pick taken",
     .event = "Alt+Left",
     .decides = "ignore !use"},
    {.says = kWaitsForThePick,
     .state = "pick started",
     .event = "the page navigates",
     .after = "started",
     .decides = "ignore !use",
     .outcome = LoadOutcome::kShown},
    {.says = kWaitsForThePick,
     .state = "pick started",
     .event = "Alt+Left",
     .after = "started",
     .decides = "ignore !use",
     .outcome = LoadOutcome::kShown},
    {.says = kWaitsForThePick,
     .state = "pick answered",
     .event = "Alt+Left",
     .after = "answered",
     .decides = "ignore !use"},
    {.says = kWaitsForThePick,
     .state = "pick waiting for password",
     .event = "the page navigates",
     .after = "waiting-for-password",
     .decides = "ignore !use"},
    // The answer is refused (a download): the load has failed, and Escape before the engine's
    // report of it leaves that failure.
    {.says = kEscapeFailed,
     .state = "answer refused",
     .event = "Escape",
     .outcome = LoadOutcome::kNotLoginPage,
     .stop = StopResult::kNothing},
    // Likewise a short error answer held back for the error page, when the window draws them.
    {.says = kEscapeFailed,
     .state = "short error",
     .event = "Escape",
     .config = kDrawing,
     .outcome = LoadOutcome::kHttpError,
     .status = 503,
     .stop = StopResult::kNothing},
};

// "When the network comes back."
const char kCountsForThePanel[] =
    "a report that comes while channels are still being tried counts for the panel they end on";
const char kNetworkReason[] =
    "If that try fails again for a network reason (the names may not resolve yet)";

const Row kWhenTheNetworkComesBack[] = {
    {.says = kCountsForThePanel, .state = "next channel asked", .event = "nothing", .waits = true},
    {.says = kCountsForThePanel,
     .state = "next channel started",
     .event = "nothing",
     .waits = true},
    {.says = kCountsForThePanel, .state = "failure on its way", .event = "nothing", .waits = true},
    {.says = kCountsForThePanel, .state = "panel", .event = "nothing", .waits = false},
    {.says = kNetworkReason,
     .state = "started",
     .event = "name not resolved",
     .outcome = LoadOutcome::kNameNotResolved,
     .network = true},
    {.says = kNetworkReason,
     .state = "started",
     .event = "short answer 503",
     .outcome = LoadOutcome::kHttpError,
     .network = false},
};

// "A server or proxy that asks for a password."
const char kTheBox[] =
    "An intranet server (401) or the office's proxy (407) that wants a user name and password "
    "gets the box";
const char kSignsIn[] = "Enter (确定) signs in";
const char kAskedAgain[] = "a wrong password is asked for again";
const char kNotCounted[] =
    "While the box is open the launcher does not count the wait against the server";
const char kSecondsAgain[] = "once you answer, the channel's seconds start again";
const char kCancelFails[] =
    "取消 counts the channel as failed (\"服务器要求登录 401\", \"代理服务器要求登录 407\"), and "
    "right after start-up the next channel is tried at once";
const char kPictureBox[] =
    "A box asked for a picture or a frame of a page that has already arrived is shown too, but "
    "its answer, 确定 or 取消, changes nothing about the channel";
const char kDropped[] =
    "If the browser engine drops the channel's load together with its question before the box "
    "could be answered [...], the channel is asked for once more, and its question comes again.";

const char kNoTicket[] =
    "Without a ticket, or with one the server refuses (expired, another realm): the channel fails "
    "as for any refused login (\"默认通道：服务器要求登录 401\") and the next one is tried, or, "
    "where the server also takes a password, the password box opens.";

// "A server that asks for a certificate."
const char kCertificateNotCounted[] =
    "While the box \"选择证书\" or \"输入 PIN\" is open the launcher does not count the wait "
    "against the server";
const char kCertificateCancelFails[] =
    "取消 counts the channel as failed (\"服务器要求证书\"), and right after start-up the next "
    "channel is tried at once";
const char kPinEnds[] =
    "After three wrong PINs in a row, or with the token locked, the launcher asks no more: the "
    "channel fails (\"服务器要求证书：PIN 已连续输错 3 次\", \"服务器要求证书：证书已被锁定\")";

const Row kCertificate[] = {
    {.says = kCertificateNotCounted,
     .state = "started",
     .event = "certificate asked",
     .after = "waiting-for-password",
     .decides = "watch-stop ask-password"},
    {.says = kCertificateNotCounted,
     .state = "waiting for a certificate",
     .event = "certificate given, then its PIN asked",
     .after = "waiting-for-password",
     .decides = "watch-stop ask-password"},
    {.says = kCertificateNotCounted,
     .state = "waiting for a certificate",
     .event = "silence bound",
     .after = "waiting-for-password",
     .decides = "!stop-engine"},
    {.says = kCertificateCancelFails,
     .state = "waiting for a certificate",
     .event = "取消 at the certificate's box",
     .decides = "answer-password stop-engine",
     .outcome = LoadOutcome::kCertificateCancelled},
    {.says = kPinEnds,
     .state = "waiting for a certificate",
     .event = "the PIN refused three times",
     .decides = "answer-password stop-engine",
     .outcome = LoadOutcome::kPinRefused},
    {.says = kPinEnds,
     .state = "waiting for a certificate",
     .event = "the token locked",
     .decides = "answer-password stop-engine",
     .outcome = LoadOutcome::kTokenLocked},
};

const Row kPassword[] = {
    {.says = kNoTicket,
     .state = "started",
     .event = "short answer 401",
     .outcome = LoadOutcome::kHttpError,
     .status = 401},
    {.says = kTheBox,
     .state = "started",
     .event = "password asked",
     .after = "waiting-for-password",
     .decides = "ask-password"},
    {.says = kTheBox,
     .state = "started",
     .event = "proxy password asked",
     .after = "waiting-for-password",
     .decides = "ask-password"},
    {.says = kTheBox,
     .state = "taken",
     .event = "password asked",
     .after = "waiting-for-password",
     .decides = "ask-password"},
    {.says = kTheBox,
     .state = "pick started",
     .event = "password asked",
     .after = "waiting-for-password",
     .decides = "ask-password"},
    {.says = kSignsIn,
     .state = "waiting-for-password",
     .event = "确定",
     .after = "started",
     .decides = "answer-password !stop-engine !document-complete !complete-later !error-page",
     .outcome = LoadOutcome::kShown},
    {.says = kAskedAgain,
     .state = "password given",
     .event = "password asked",
     .after = "waiting-for-password",
     .decides = "ask-password"},
    {.says = kNotCounted, .state = "started", .event = "password asked", .decides = "watch-stop"},
    {.says = kNotCounted,
     .state = "waiting-for-password",
     .event = "silence bound",
     .after = "waiting-for-password",
     .decides = "!stop-engine !document-complete !complete-later !error-page"},
    {.says = kSecondsAgain,
     .state = "waiting-for-password",
     .event = "确定",
     .decides = "watch-start watch-began",
     .wait = kEarly},
    {.says = kSecondsAgain,
     .state = "pick waiting for password",
     .event = "确定",
     .decides = "watch-start watch-began",
     .wait = kFull},
    {.says = kCancelFails,
     .state = "waiting-for-password",
     .event = "取消",
     .config = kShipped,
     .after = "ending",
     .decides = "answer-password stop-engine complete-later !error-page",
     .outcome = LoadOutcome::kSignInCancelled,
     .status = 401},
    {.says = kCancelFails,
     .state = "waiting-for-password",
     .event = "取消",
     .config = kDrawing,
     .after = "failing",
     .decides = "answer-password stop-engine error-page",
     .outcome = LoadOutcome::kSignInCancelled,
     .status = 401},
    {.says = kCancelFails,
     .state = "proxy asks for a password",
     .event = "取消",
     .decides = "answer-password stop-engine",
     .outcome = LoadOutcome::kSignInCancelled,
     .status = 407},
    {.says = kPictureBox,
     .state = "page in view",
     .event = "password asked",
     .after = "complete",
     .decides = "ask-password !watch-stop"},
    {.says = kPictureBox,
     .state = "answered",
     .event = "password asked",
     .after = "answered",
     .decides = "ask-password !watch-stop"},
    {.says = kPictureBox,
     .state = "picture asks for a password",
     .event = "确定",
     .after = "complete",
     .decides = "answer-password !stop-engine",
     .keeps_document = true},
    {.says = kPictureBox,
     .state = "picture asks for a password",
     .event = "取消",
     .after = "complete",
     .decides = "answer-password !stop-engine",
     .keeps_document = true},
    {.says = kPictureBox,
     .state = "answered, picture asks for a password",
     .event = "取消",
     .after = "answered",
     .decides = "answer-password !stop-engine !complete-later !error-page",
     .outcome = LoadOutcome::kShown},
    {.says = kDropped,
     .state = "waiting-for-password",
     .event = "question dropped with its load",
     .after = "asked",
     .decides = "load-uri watch-start !document-complete !complete-later !error-page",
     .wait = kEarly,
     .uri = "http://www.cobalune.com/ClientLogin.aspx"},
    {.says = kDropped,
     .state = "question before the start",
     .event = "question withdrawn, the start, the drop",
     .after = "asked",
     .decides = "load-uri !document-complete !complete-later !error-page",
     .uri = "http://www.cobalune.com/ClientLogin.aspx"},
    {.says = kDropped,
     .state = "waiting-for-password",
     .event = "question dropped with its load, and asked again",
     .after = "waiting-for-password",
     .decides = "ask-password !document-complete"},
};

// "Back and Forward."
const char kWithinTheChannel[] =
    "Alt+Left and Alt+Right, and Back and Forward in the page's menu, move only among the pages "
    "opened since the current channel was loaded";
const char kNoOtherChannel[] =
    "a page of another channel never shows while the list names this one";

const Row kBackAndForward[] = {
    {.says = kWithinTheChannel,
     .state = "started",
     .event = "committed",
     .decides = "history-boundary"},
    {.says = kWithinTheChannel,
     .state = "pick started",
     .event = "committed",
     .decides = "history-boundary"},
    {.says = kWithinTheChannel,
     .state = "user's page started",
     .event = "committed",
     .decides = "!history-boundary"},
    {.says = kWithinTheChannel,
     .state = "forwarding",
     .event = "committed",
     .decides = "!history-boundary"},
    {.says = kWithinTheChannel,
     .state = "linked page in view",
     .event = "F5, its page commits",
     .decides = "!history-boundary"},
    {.says = kNoOtherChannel,
     .state = "pick taken",
     .event = "Alt+Left",
     .after = "asked",
     .decides = "ignore !use"},
    // A pick stopped by Escape leaves the page from before its history: F5 there marks no new
    // boundary, and Back still reaches the channel's login page.
    {.says = kWithinTheChannel,
     .state = "linked page, pick stopped",
     .event = "F5, its page commits",
     .decides = "!history-boundary"},
    {.says = kWithinTheChannel,
     .state = "linked page, pick stopped before start",
     .event = "F5, its page commits",
     .decides = "!history-boundary"},
};

// "A channel that does not answer."
const char kGivenUp[] =
    "if one does, the silent channel counts as failed 5 seconds after it began, and the next one "
    "is tried";
const char kOtherServers[] =
    "the launcher asks the other two channels' servers whether they answer";
const char kEarlyEnd[] =
    "That early end applies only while the start-up sequence has another channel to go to: a "
    "channel you picked, the last channel of a sequence and a retry's last channel are waited "
    "for up to 30 seconds.";
const char kHalfway[] =
    "the launcher waits up to 30 seconds, also for a page that stops arriving halfway";
const char kFromTheStart[] =
    "The seconds count from the moment the browser engine starts the load.";
const char kArrived[] =
    "Only the page itself counts: once it has arrived, an image or script that never comes does "
    "not take it away";
const char kTrickle[] =
    "while it is still arriving, an image that trickles in does not keep it alive: a page whose "
    "own text stops coming is given up after the 30 seconds whatever its pictures do";
const char kForward[] =
    "A login page that sends itself on to another address (a script, a refresh) before you type "
    "anything is still the channel's page: the same seconds watch the address it goes to";
const char kForwardFails[] =
    "and when that fails or never answers, the channel counts as failed with its line, and right "
    "after start-up the next channel is tried";
const char kYours[] = "Once you have typed or clicked in the page, where it goes is yours.";
const char kForwardDownload[] = "A forward to a file to download is refused and the page stays.";
const char kNotShown[] =
    "A channel that answers a file to download, or whose address the launcher does not show "
    "(`file:`, `javascript:`), counts as failed too.";

const Row kAChannelThatDoesNotAnswer[] = {
    {.says = kGivenUp,
     .state = "started",
     .event = "silence bound",
     .config = kShipped,
     .after = "ending",
     .decides = "stop-engine complete-later !error-page",
     .outcome = LoadOutcome::kNoAnswer},
    {.says = kGivenUp,
     .state = "started",
     .event = "silence bound",
     .config = kDrawing,
     .after = "failing",
     .decides = "stop-engine error-page",
     .outcome = LoadOutcome::kNoAnswer},
    {.says = kOtherServers,
     .state = "started",
     .event = "nothing",
     .watching = "http://www.cobalune.com/ClientLogin.aspx"},
    {.says = kEarlyEnd, .state = "nothing yet", .event = "navigate", .wait = kEarly},
    {.says = kEarlyEnd, .state = "page in view", .event = "pick", .wait = kFull},
    {.says = kEarlyEnd, .state = "failed", .event = "last channel", .wait = kFull},
    {.says = kHalfway,
     .state = "answered",
     .event = "silence bound",
     .outcome = LoadOutcome::kNoAnswer},
    {.says = kHalfway,
     .state = "committed",
     .event = "silence bound",
     .outcome = LoadOutcome::kNoAnswer},
    {.says = kFromTheStart,
     .state = "nothing yet",
     .event = "navigate",
     .decides = "watch-start !watch-began"},
    {.says = kFromTheStart,
     .state = "asked",
     .event = "the engine takes it and starts it",
     .decides = "watch-began"},
    {.says = kFromTheStart,
     .state = "reload asked",
     .event = "the engine takes it and starts it",
     .decides = "watch-began"},
    {.says = kArrived,
     .state = "committed",
     .event = "main resource arrived",
     .decides = "watch-stop !stop-engine",
     .outcome = LoadOutcome::kShown},
    {.says = kArrived,
     .state = "judging",
     .event = "silence bound",
     .decides = "!stop-engine !complete-later !error-page",
     .outcome = LoadOutcome::kShown},
    {.says = kArrived,
     .state = "page in view",
     .event = "silence bound",
     .decides = "!stop-engine !complete-later !error-page",
     .keeps_document = true},
    {.says = kTrickle, .state = "committed", .event = "progress", .decides = "!watch-data"},
    {.says = kTrickle, .state = "committed", .event = "the page grows", .decides = "watch-data"},
    {.says = kTrickle,
     .state = "committed",
     .event = "progress, then the silence bound",
     .outcome = LoadOutcome::kNoAnswer},
    {.says = kForward,
     .state = "page in view",
     .event = "the page forwards itself",
     .decides = "watch-start watch-began",
     .wait = kEarly,
     .watching = "http://www.cobalune.com/ClientLogin.aspx"},
    {.says = kForward,
     .state = "pick complete",
     .event = "the page forwards itself",
     .decides = "watch-start watch-began",
     .wait = kFull},
    {.says = kForward,
     .state = "judging",
     .event = "the page forwards itself",
     .decides = "watch-start watch-began"},
    {.says = kForwardFails,
     .state = "forwarding",
     .event = "network failure",
     .outcome = LoadOutcome::kCannotConnect,
     .forwarded = true},
    {.says = kForwardFails,
     .state = "forwarding",
     .event = "silence bound",
     .outcome = LoadOutcome::kNoAnswer,
     .forwarded = true},
    {.says = kForwardFails,
     .state = "forwarding",
     .event = "short answer 404",
     .outcome = LoadOutcome::kHttpError,
     .status = 404,
     .title = "无法找到该页",
     .forwarded = true},
    {.says = kYours,
     .state = "page in view",
     .event = "the user follows a link",
     .decides = "!watch-start"},
    {.says = kYours,
     .state = "user's page started",
     .event = "silence bound",
     .decides = "!stop-engine !document-complete !complete-later !error-page"},
    {.says = kForwardDownload,
     .state = "forwarding",
     .event = "a download answer, then the engine's refusal",
     .after = "complete",
     .decides = "ignore !document-complete !complete-later !error-page",
     .keeps_document = true},
    {.says = kNotShown,
     .state = "started",
     .event = "a download answer",
     .decides = "ignore",
     .outcome = LoadOutcome::kNotLoginPage},
    {.says = kNotShown,
     .state = "nothing yet",
     .event = "a file: channel",
     .decides = "!load-uri",
     .outcome = LoadOutcome::kNotLoginPage},
    {.says = kNotShown,
     .state = "nothing yet",
     .event = "a javascript: channel",
     .decides = "!load-uri",
     .outcome = LoadOutcome::kNotLoginPage},
};

// "A page that freezes."
const char kAsksThePage[] =
    "While a channel's page is on its way the launcher asks it, once a second, whether it still "
    "answers";
const char kFreezes[] =
    "A page that has not answered for 3 seconds, and still does not answer 10 seconds later, is "
    "ended and the channel counts as failed (\"页面无响应\"), also when nobody touches the window";
const char kAnswersAgain[] = "A page that answers again in time is left alone";
const char kMessageBox[] =
    "and so is a page that waits for you in its own message box (an `alert`, a question): the 10 "
    "seconds start only once the box is closed";
const char kBoxGoes[] = "A message box goes away with its page.";
const char kNoNewLoad[] =
    "A frozen page takes no new load, so before the launcher loads a channel, reloads (F5, "
    "\"重试\") or gives a load up, it asks the page in view too: one that does not answer within "
    "3 seconds is ended and the load goes to a fresh page, so a pick, F5 or Escape always gets "
    "you out of a frozen page.";
const char kOnlyItsOwn[] =
    "Only the page of the load the window waits for is judged: a page you have left for another "
    "channel never counts against the new one.";

const Row kAPageThatFreezes[] = {
    {.says = kAsksThePage, .state = "started", .event = "committed", .decides = "probe-page"},
    {.says = kAsksThePage, .state = "judging", .event = "title read", .decides = "probe-stop"},
    {.says = kFreezes,
     .state = "committed",
     .event = "page silent",
     .decides = "frozen-watch !end-page-process"},
    {.says = kFreezes,
     .state = "committed, silent page",
     .event = "frozen bound",
     .decides = "end-page-process",
     .outcome = LoadOutcome::kPageUnresponsive},
    {.says = kFreezes,
     .state = "committed, unresponsive",
     .event = "frozen bound",
     .decides = "end-page-process",
     .outcome = LoadOutcome::kPageUnresponsive},
    {.says = kFreezes, .state = "page in view", .event = "unresponsive", .decides = "frozen-watch"},
    {.says = kFreezes,
     .state = "page in view, unresponsive",
     .event = "frozen bound",
     .decides = "end-page-process",
     .outcome = LoadOutcome::kPageUnresponsive},
    {.says = kAnswersAgain,
     .state = "committed, silent page",
     .event = "the page answers, then the frozen bound",
     .after = "committed",
     .decides = "!end-page-process"},
    {.says = kAnswersAgain,
     .state = "page in view, unresponsive",
     .event = "answers again, then the frozen bound",
     .after = "complete",
     .decides = "frozen-cancel !end-page-process",
     .keeps_document = true},
    {.says = kMessageBox,
     .state = "page in view, dialog open",
     .event = "unresponsive",
     .decides = "!frozen-watch"},
    {.says = kMessageBox,
     .state = "page in view, dialog open, unresponsive",
     .event = "frozen bound",
     .decides = "!end-page-process",
     .keeps_document = true},
    {.says = kMessageBox,
     .state = "page in view, dialog open, unresponsive",
     .event = "dialog closes",
     .decides = "frozen-watch"},
    {.says = kMessageBox,
     .state = "page in view, dialog open, unresponsive",
     .event = "dialog closes, then the frozen bound",
     .decides = "end-page-process"},
    {.says = kMessageBox,
     .state = "page in view, unresponsive",
     .event = "dialog opens",
     .decides = "frozen-cancel"},
    {.says = kMessageBox,
     .state = "committed, dialog open",
     .event = "page silent",
     .decides = "!frozen-watch !end-page-process"},
    {.says = kBoxGoes,
     .state = "page in view, dialog open",
     .event = "a pick arrives in view",
     .decides = "dismiss-dialog"},
    {.says = kBoxGoes,
     .state = "page in view, dialog open",
     .event = "the page process crashes",
     .decides = "dismiss-dialog"},
    {.says = kNoNewLoad, .state = "page in view", .event = "pick", .decides = "probe-page"},
    {.says = kNoNewLoad, .state = "page in view", .event = "F5", .decides = "probe-page"},
    {.says = kNoNewLoad,
     .state = "pick asked",
     .event = "page silent",
     .decides = "end-page-process !document-complete"},
    {.says = kNoNewLoad,
     .state = "pick asked",
     .event = "page silent, then its process ended",
     .after = "asked",
     .decides = "load-uri !document-complete !complete-later !error-page",
     .outcome = LoadOutcome::kShown,
     .uri = "http://www.cobalune.net/ClientLogin.aspx"},
    {.says = kNoNewLoad,
     .state = "reload asked",
     .event = "page silent, then its process ended",
     .decides = "load-uri !document-complete",
     .outcome = LoadOutcome::kShown,
     .uri = "http://www.cobalune.com/ClientLogin.aspx"},
    {.says = kNoNewLoad,
     .state = "pick started",
     .event = "silence bound, the page in view silent and ended",
     .config = kDrawing,
     .outcome = LoadOutcome::kNoAnswer},
    {.says = kNoNewLoad,
     .state = "committed, silent page",
     .event = "Escape, then the frozen bound",
     .decides = "end-page-process",
     .outcome = LoadOutcome::kPageUnresponsive},
    {.says = kOnlyItsOwn,
     .state = "page in view, unresponsive",
     .event = "pick",
     .decides = "frozen-cancel"},
    {.says = kOnlyItsOwn,
     .state = "page in view, unresponsive",
     .event = "pick, then the old page's frozen bound",
     .decides = "!end-page-process"},
    {.says = kOnlyItsOwn,
     .state = "pick started",
     .event = "unresponsive, then the frozen bound",
     .decides = "!frozen-watch !end-page-process",
     .outcome = LoadOutcome::kShown},
};

// "Why a start failed."
const char kLogged[] =
    "Every channel the launcher loads goes to the system log under `cobalune` with its outcome "
    "(answered with which status, which network failure, given up after how long) and its time";
const char kNamed[] =
    "Each load is named by its number and the channel's configured address (\"load 3: "
    "http://www.cobalune.net/ClientLogin.aspx\")";
const char kReloadSays[] = "a reload says \"the page of <channel> again\"";
const char kNothingPrivate[] =
    "No cookies, form contents, page addresses or other addresses are written.";

const Row kWhyAStartFailed[] = {
    {.says = kLogged,
     .state = "started",
     .event = "answer 200",
     .log = "answered with status 200 after"},
    {.says = kLogged,
     .state = "started",
     .event = "short answer 503",
     .log = "answered with status 503 after"},
    {.says = kLogged,
     .state = "started",
     .event = "network failure",
     .log = "network failure after"},
    {.says = kLogged, .state = "started", .event = "silence bound", .log = "given up after"},
    {.says = kNamed,
     .state = "nothing yet",
     .event = "navigate",
     .log = "load 1: http://www.cobalune.com/ClientLogin.aspx"},
    {.says = kNamed,
     .state = "page in view",
     .event = "pick",
     .log = "load 2: http://www.cobalune.net/ClientLogin.aspx"},
    {.says = kReloadSays,
     .state = "page in view",
     .event = "F5",
     .log = "the page of http://www.cobalune.com/ClientLogin.aspx again"},
    {.says = kReloadSays,
     .state = "linked page in view",
     .event = "F5",
     .log = "the page of http://www.cobalune.com/ClientLogin.aspx again"},
    {.says = kReloadSays,
     .state = "pick complete",
     .event = "F5",
     .log = "the page of http://www.cobalune.net/ClientLogin.aspx again"},
    {.says = kNothingPrivate, .state = "form answer in view", .event = "F5", .no_log = "alice"},
    {.says = kNothingPrivate,
     .state = "form answer in view",
     .event = "the page process crashes",
     .no_log = "alice"},
    {.says = kNothingPrivate,
     .state = "linked page in view",
     .event = "F5, its page commits",
     .no_log = "next.aspx"},
    {.says = kNothingPrivate,
     .state = "user's page started",
     .event = "network failure",
     .no_log = "next.aspx"},
    // After a pick stopped by Escape, F5 on the page from before is logged (and watched) as the
    // channel of that page.
    {.says = kReloadSays,
     .state = "linked page, pick stopped",
     .event = "F5",
     .log = "the page of http://www.cobalune.com/ClientLogin.aspx again"},
    {.says = kReloadSays,
     .state = "pick stopped",
     .event = "F5",
     .log = "the page of http://www.cobalune.com/ClientLogin.aspx again"},
};

// "Windows a page opens on its own", "Signing in": what they say of loads.
const char kOneWindowAPage[] =
    "A page may open one window by itself (from a script, with no click or key press of yours "
    "behind it) for each page it loads";
const char kRefused[] = "Downloads and `file:` pages are refused as well.";

const Row kPagesAndDownloads[] = {
    {.says = kOneWindowAPage,
     .state = "page in view",
     .event = "the user follows a link",
     .decides = "new-document"},
    {.says = kOneWindowAPage,
     .state = "forwarding",
     .event = "committed",
     .decides = "new-document"},
    {.says = kRefused,
     .state = "page in view",
     .event = "the page navigates to file:",
     .decides = "ignore !use"},
    {.says = kRefused,
     .state = "user's page started",
     .event = "a download answer",
     .decides = "ignore !use"},
};

// "Channels."
const char kPickedAtOnce[] = "Picking one loads it at once.";

const Row kChannels[] = {
    {.says = kPickedAtOnce,
     .state = "page in view",
     .event = "pick",
     .after = "asked",
     .decides = "load-uri watch-start",
     .waits = true,
     .uri = "http://www.cobalune.net/ClientLogin.aspx"},
    {.says = kPickedAtOnce,
     .state = "started",
     .event = "pick",
     .after = "asked",
     .decides = "load-uri watch-start",
     .uri = "http://www.cobalune.net/ClientLogin.aspx"},
};

TEST(LoadPromises, Channels) {
  ExpectHeld(kChannels);
}
TEST(LoadPromises, WhenAChannelFails) {
  ExpectHeld(kWhenAChannelFails);
}
TEST(LoadPromises, TryingAgain) {
  ExpectHeld(kTryingAgain);
}
TEST(LoadPromises, WhenTheNetworkComesBack) {
  ExpectHeld(kWhenTheNetworkComesBack);
}
TEST(LoadPromises, AServerOrProxyThatAsksForAPassword) {
  ExpectHeld(kPassword);
}
TEST(LoadPromises, AServerThatAsksForACertificate) {
  ExpectHeld(kCertificate);
}
TEST(LoadPromises, BackAndForward) {
  ExpectHeld(kBackAndForward);
}
TEST(LoadPromises, AChannelThatDoesNotAnswer) {
  ExpectHeld(kAChannelThatDoesNotAnswer);
}
TEST(LoadPromises, APageThatFreezes) {
  ExpectHeld(kAPageThatFreezes);
}
TEST(LoadPromises, WhyAStartFailed) {
  ExpectHeld(kWhyAStartFailed);
}
TEST(LoadPromises, PagesAndDownloads) {
  ExpectHeld(kPagesAndDownloads);
}

}  // namespace
}  // namespace cobalune
