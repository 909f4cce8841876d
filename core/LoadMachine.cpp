#include "LoadMachine.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "NavigationRules.h"

namespace cobalune {
namespace {

// An HTTP error answer whose body is shorter than this is a bare server message: the layer's
// error page replaces it, so the window recognises the failure by the title.
constexpr uint64_t kShortErrorBody = 512;
constexpr int kFirstErrorStatus = 400;
// How many of its own addresses the machine remembers for the policy questions.
constexpr size_t kOwnAddressMemory = 8;
// Cancellations owed are few; more means the engine never reported some.
constexpr int kMaxOwedCancellations = 4;

LoadFailure FailureOfStatus(int status) {
  return status == 404 || status == 410 ? LoadFailure::kNotFound : LoadFailure::kServerError;
}

}  // namespace

std::vector<Decision> LoadMachine::Handle(const LoadEvent& e) {
  out_.clear();
  now_ms_ = e.now_ms;
  // Replies and verdicts about a load that is no longer current change nothing.
  const bool about_a_load = e.type == EventType::kLoadAsked ||
                            e.type == EventType::kMainResourceArrived ||
                            e.type == EventType::kBodyMeasured || e.type == EventType::kTitleRead ||
                            e.type == EventType::kCompleteNow || e.type == EventType::kSilent ||
                            e.type == EventType::kFrozen || e.type == EventType::kProgress ||
                            e.type == EventType::kPageAnswered || e.type == EventType::kPageSilent;
  if (about_a_load && (e.serial == 0 || e.serial != load_.serial)) return {};

  switch (e.type) {
    case EventType::kNavigate:
      OnNavigate(e);
      break;
    case EventType::kLoadAsked:
      load_.spelled = e.text;
      own_addresses_.push_back(e.text);
      if (own_addresses_.size() > kOwnAddressMemory) own_addresses_.pop_front();
      break;
    case EventType::kReload:
      OnReload();
      break;
    case EventType::kStop:
      OnStop(e);
      break;
    case EventType::kPasswordAnswered:
      OnPasswordAnswered(e);
      break;
    case EventType::kNavigationPolicy:
      OnPolicy(e);
      break;
    case EventType::kStarted:
      OnStarted();
      break;
    case EventType::kCommitted:
      OnCommitted(e);
      break;
    case EventType::kFinished:
      OnFinished();
      break;
    case EventType::kFailed:
      OnFailed(e);
      break;
    case EventType::kCertificate:
      if (engine_serial_ == load_.serial) load_.certificate = e.certificate;
      break;
    case EventType::kResponse:
      OnResponse(e);
      break;
    case EventType::kTitleChanged:
      // A completed document that changes its title later keeps the title current.
      if (completed_serial_ != 0 && completed_serial_ == committed_serial_ &&
          load_.serial == completed_serial_ && load_.state == LoadState::kComplete)
        document_.title = e.text;
      break;
    case EventType::kPageProcessEnded:
      OnPageProcessEnded(e);
      break;
    case EventType::kResponsiveness:
      OnResponsiveness(e);
      break;
    case EventType::kScriptDialog:
      OnScriptDialog(e);
      break;
    case EventType::kPasswordAsked:
      OnPasswordAsked(e);
      break;
    case EventType::kPasswordWithdrawn:
      OnPasswordWithdrawn();
      break;
    case EventType::kMainResourceArrived:
      if (load_.state != LoadState::kStarted && load_.state != LoadState::kAnswered &&
          load_.state != LoadState::kCommitted)
        break;
      // Before its document is committed the load can still end in silence: it is watched
      // until then.
      load_.main_arrived = true;
      if (load_.state == LoadState::kCommitted) Arrive();
      break;
    case EventType::kBodyMeasured:
      if (load_.state != LoadState::kJudging) break;
      if (e.length < kShortErrorBody)
        EndFailedLoad(committed_uri_, FailureOfStatus(load_.http_status),
                      {LoadOutcome::kHttpError, load_.http_status});
      else
        Emit(DecisionType::kReadTitle, load_.serial);
      break;
    case EventType::kTitleRead:
      OnTitleRead(e);
      break;
    case EventType::kCompleteNow:
      if (load_.state == LoadState::kEnding)
        Complete(load_.ending_title, load_.ending_outcome, load_.ending_blank);
      break;
    case EventType::kSilent:
      OnSilent(e);
      break;
    case EventType::kFrozen:
      if (frozen_serial_ != e.serial || !unresponsive_ || dialog_serial_ != 0 ||
          !PageInViewIsTheLoads())
        break;
      frozen_serial_ = 0;  // the bound has run out
      EndPageThatDoesNotAnswer(/*its_own=*/true);
      break;
    case EventType::kProgress:
      OnProgress();
      break;
    case EventType::kPageAnswered:
      OnPageAnswered(e);
      break;
    case EventType::kPageSilent:
      OnPageSilent();
      break;
    case EventType::kUserInput:
      user_acted_ = true;
      break;
  }
  UpdateProbe();
  return std::move(out_);
}

bool LoadMachine::InFlight() const {
  switch (load_.state) {
    case LoadState::kAsked:
    case LoadState::kStarted:
    case LoadState::kWaitingForPassword:
    case LoadState::kAnswered:
    case LoadState::kCommitted:
    case LoadState::kJudging:
    case LoadState::kFailing:
      return true;
    default:
      return false;
  }
}

void LoadMachine::UpdateProbe() {
  // Only a page process with a page in it can be frozen: before the first document, and after
  // the process ended, the engine starts a fresh one for the next load.
  const bool ask = InFlight() && !committed_uri_.empty() && !page_process_gone_;
  const LoadSerial wanted = ask ? load_.serial : 0;
  // A document committed since is another page, perhaps in another process: asked afresh.
  if (wanted == probe_serial_ && (!wanted || probe_document_ == committed_serial_)) return;
  probe_serial_ = wanted;
  probe_document_ = committed_serial_;
  Decision decision;
  decision.type = wanted ? DecisionType::kProbePage : DecisionType::kProbeStop;
  decision.serial = wanted;
  // Before the window's word: nothing after it is carried out.
  const auto complete = std::find_if(out_.begin(), out_.end(), [](const Decision& d) {
    return d.type == DecisionType::kDocumentComplete;
  });
  out_.insert(complete, std::move(decision));
}

void LoadMachine::OnProgress() {
  // Before its document is committed the engine's progress is the load's own answer; after, it
  // counts the page's pictures and scripts too, and only the page's own size counts
  // (kPageAnswered).
  if (!load_.watched) return;
  if (load_.state == LoadState::kStarted || load_.state == LoadState::kAnswered)
    Emit(DecisionType::kWatchData);
}

void LoadMachine::OnPageAnswered(const LoadEvent& e) {
  if (probe_serial_ != load_.serial) return;
  if (unresponsive_) {
    // It answers again: whatever the engine or the question said before is over.
    unresponsive_ = false;
    if (frozen_serial_ != 0) Emit(DecisionType::kFrozenCancel);
    frozen_serial_ = 0;
  }
  if (load_.state == LoadState::kCommitted && e.length > load_.document_length) {
    load_.document_length = e.length;
    if (load_.watched) Emit(DecisionType::kWatchData);
  }
}

void LoadMachine::OnPageSilent() {
  // A page waiting for its user in a script dialog answers nobody meanwhile: no freezing.
  if (probe_serial_ != load_.serial || dialog_serial_ != 0) return;
  // The page from before, still in view while the engine starts the program's load in a page
  // process of its own, would go on spinning there once the load replaces it.
  const bool page_from_before =
      Ours() && !load_.committed &&
      (load_.state == LoadState::kStarted || load_.state == LoadState::kAnswered);
  if (load_.state == LoadState::kAsked || load_.state == LoadState::kFailing || page_from_before) {
    // The page in view takes no new load while it does not answer (nor the error page): it is
    // ended, and what the window waits for goes to a fresh page process.
    if (!Ending()) EndPageThatDoesNotAnswer(/*its_own=*/false);
    return;
  }
  // The load's own page stopped answering on its way: as when the engine says so, it is given
  // the bound to answer again.
  if (!PageInViewIsTheLoads() || unresponsive_) return;
  unresponsive_ = true;
  WatchFrozen();
}

void LoadMachine::EndPageThatDoesNotAnswer(bool its_own) {
  Log(Name() + (its_own ? ": the page does not answer; its process is ended"
                        : ": the page in view does not answer; its process is ended"));
  // Its own page fails the load as frozen; a page in the way makes room for it.
  (its_own ? ending_frozen_page_ : clearing_way_) = true;
  ending_serial_ = load_.serial;
  if (frozen_serial_ != 0) Emit(DecisionType::kFrozenCancel);
  frozen_serial_ = 0;
  Emit(DecisionType::kEndPageProcess);
}

bool LoadMachine::ChannelLoadPending() const {
  if (load_.kind != LoadKind::kChannel && load_.kind != LoadKind::kReload) return false;
  switch (load_.state) {
    case LoadState::kAsked:
    case LoadState::kStarted:
    case LoadState::kWaitingForPassword:
    case LoadState::kAnswered:
      return true;
    default:
      return false;
  }
}

bool LoadMachine::WindowWaits() const {
  if (load_.kind != LoadKind::kChannel && load_.kind != LoadKind::kReload) return false;
  return InFlight() || load_.state == LoadState::kEnding;
}

void LoadMachine::Emit(DecisionType type, LoadSerial serial) {
  Decision decision;
  decision.type = type;
  decision.serial = serial ? serial : load_.serial;
  out_.push_back(std::move(decision));
}

void LoadMachine::Log(const std::string& text) {
  Emit(DecisionType::kLog);
  out_.back().text = text;
}

std::string LoadMachine::Name() const {
  return "load " + std::to_string(load_.attempt);
}

std::string LoadMachine::Seconds() const {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f s",
                static_cast<double>(now_ms_ - load_.began_ms) / 1000.0);
  return text;
}

void LoadMachine::StopWatching() {
  if (!load_.watched) return;
  load_.watched = false;
  Emit(DecisionType::kWatchStop);
}

void LoadMachine::AbandonPassword() {
  if (password_serial_ == 0) return;
  password_serial_ = 0;
  password_pauses_ = false;
  Emit(DecisionType::kAbandonPassword);
}

void LoadMachine::Supersede() {
  // The question goes with the load it was about; so do the watches' verdicts.
  own_start_expected_ = false;
  AbandonPassword();
  StopWatching();
  if (frozen_serial_ != 0) Emit(DecisionType::kFrozenCancel);
  frozen_serial_ = 0;
  // A load whose address the engine has taken is under way even before its start is reported:
  // the page process reports the start, and the network process may already have sent its
  // request. The engine cancels it all the same.
  const bool taken = load_.policy_seen && (load_.state == LoadState::kAsked ||
                                           load_.state == LoadState::kStoppedBeforeStart);
  if (engine_busy_ || taken) StopEngineLoad();
}

void LoadMachine::StopEngineLoad() {
  // Whether the engine stops it itself (a newer load) or is told to, it reports a cancellation.
  owed_cancellations_ = std::min(owed_cancellations_ + 1, kMaxOwedCancellations);
  engine_busy_ = false;
}

void LoadMachine::StartLoad(LoadKind kind, const std::string& address, SilenceWait wait) {
  Load load;
  load.serial = NewSerial();
  load.kind = kind;
  load.state = LoadState::kAsked;
  load.wait = wait;
  load.address = address;
  load.began_ms = now_ms_;
  if (kind != LoadKind::kBlank) load.attempt = ++next_attempt_;
  load_ = std::move(load);
  user_acted_ = false;
}

void LoadMachine::OnNavigate(const LoadEvent& e) {
  Supersede();
  page_process_ends_ = 0;
  const bool blank = IsBlankAddress(e.text);
  StartLoad(blank ? LoadKind::kBlank : LoadKind::kChannel, e.text, e.wait);
  if (!blank) Log(Name() + ": " + e.text);
  if (!e.flag || (!blank && !TopLevelMayShow(e.text))) {
    // The engine would silently do nothing, or refuse it; the window must see a failed load.
    Log(Name() + ": failed, the address cannot be shown");
    EndFailedLoad(e.text, LoadFailure::kNetwork, {LoadOutcome::kNotLoginPage, 0});
    return;
  }
  if (blank && (page_process_gone_ || failed_without_page_)) {
    // Nothing is shown that a blank page would clear (the page process is gone, or the failed
    // load drew nothing, and the window hides the page). Loading it would start a page process
    // the window's next navigation, following at once, would lose its load to.
    CompleteLater("", {}, true);
    return;
  }
  // The blank page behind the error panel needs no watching.
  AskEngineFor(e.text, e.wait, !blank);
}

void LoadMachine::AskEngineFor(const std::string& address, SilenceWait wait, bool watch) {
  // The page process being ended takes nothing: the load goes out once it has ended.
  if (!Ending()) {
    Emit(DecisionType::kLoadUri);
    out_.back().text = address;
  }
  boundary_pending_ = true;
  if (!watch) return;
  load_.watched = true;
  Emit(DecisionType::kWatchStart);
  out_.back().wait = wait;
}

void LoadMachine::AskAgain() {
  const std::string address = load_.address;
  const SilenceWait wait = load_.wait;
  Supersede();
  StartLoad(LoadKind::kChannel, address, wait);
  load_.asked_again = true;
  Log(Name() + ": " + address + " again");
  AskEngineFor(address, wait, true);
}

void LoadMachine::OnReload() {
  // The engine reloads the document in view; with none there is nothing to reload.
  if (committed_uri_.empty()) return;
  // The channel whose page is in view: a load stopped before its page came left it there.
  const bool page_is_the_loads = load_.kind != LoadKind::kPageOwn &&
                                 load_.state != LoadState::kStoppedBeforeStart &&
                                 !(load_.state == LoadState::kStopped && !load_.committed);
  const std::string channel = page_is_the_loads ? load_.address : channel_of_page_;
  Supersede();
  const bool blank = IsBlankAddress(committed_uri_);
  StartLoad(blank ? LoadKind::kBlank : LoadKind::kReload, channel, SilenceWait::kFullBound);
  load_.target = committed_uri_;
  // Its address is the engine's choice: the one of its RELOAD policy question.
  if (!blank) Log(Name() + ": the page of " + channel + " again");
  if (!Ending()) Emit(DecisionType::kReloadPage);
}

void LoadMachine::OnStop(const LoadEvent& e) {
  last_stop_ = StopResult::kNothing;
  const bool asked = load_.state == LoadState::kAsked && Ours();
  if (load_.state == LoadState::kStoppedBeforeStart) return;
  // The error page, or the document without a page, stands for a failure already decided:
  // Escape cannot take it back, or the window would wait for it for good.
  // So does an answer already refused, or a short error answer held back: the engine's report
  // of the failure is on its way.
  const bool failure_on_its_way = load_.state == LoadState::kFailing ||
                                  load_.state == LoadState::kEnding || load_.held ||
                                  load_.refused_answer;
  if (failure_on_its_way || (!asked && !e.flag && !engine_busy_)) return;
  if (load_.attempt != 0) Log(Name() + ": stopped by the user");
  const bool before_its_page = Pending();
  AbandonPassword();
  StopWatching();
  if (asked) {
    // The engine may not have started the program's load yet: a stop then would leave it
    // loading nothing for good. The load is refused when the engine asks for it, or stopped as
    // it starts; the window no longer waits for it.
    load_.state = LoadState::kStoppedBeforeStart;
  } else {
    StopEngineLoad();
    Emit(DecisionType::kStopEngine);
    if (load_.state == LoadState::kCommitted) {
      // A document in view whose answer had not come in full stays as far as it came: it is
      // judged now, since it never arrives.
      load_.state = LoadState::kJudging;
      Emit(DecisionType::kReadTitle);
    } else if (before_its_page || load_.state == LoadState::kStarted ||
               load_.state == LoadState::kAnswered) {
      load_.state = LoadState::kStopped;
    }
  }
  // Stopped before its page: the page from before stays, with its channel and its history.
  if (before_its_page) boundary_pending_ = false;
  last_stop_ = before_its_page ? StopResult::kStoppedBeforeItsPage : StopResult::kStopped;
}

void LoadMachine::OnPasswordAnswered(const LoadEvent& e) {
  if (password_serial_ == 0) return;
  const bool pauses = password_pauses_ && password_serial_ == load_.serial &&
                      load_.state == LoadState::kWaitingForPassword;
  password_serial_ = 0;
  password_pauses_ = false;
  if (!pauses) {
    // A question for a picture or a frame: the answer goes to the engine, the channel's load
    // goes on as it was.
    Emit(DecisionType::kAnswerPassword);
    return;
  }
  if (e.flag) {
    Emit(DecisionType::kAnswerPassword);
    ResumeWatching();
    return;
  }
  // No password: the channel has failed, now. The engine's cancellation that follows is owed.
  const int status = password_for_proxy_ ? 407 : 401;
  Log(Name() + ": failed, no password given for status " + std::to_string(status));
  Emit(DecisionType::kAnswerPassword);
  // The engine reports the one cancellation, whether the question's or the stop's.
  StopEngineLoad();
  Emit(DecisionType::kStopEngine);
  EndFailedLoad(load_.address, LoadFailure::kServerError, {LoadOutcome::kSignInCancelled, status});
}

void LoadMachine::OnPolicy(const LoadEvent& e) {
  if (e.back_forward) user_acted_ = true;  // Alt+Left, or the page's menu
  const bool before_commit =
      load_.state == LoadState::kAsked || load_.state == LoadState::kStarted ||
      load_.state == LoadState::kAnswered || load_.state == LoadState::kWaitingForPassword;
  const bool the_loads =
      Ours() &&
      (e.text == load_.spelled || (load_.kind != LoadKind::kReload && e.text == load_.address) ||
       (load_.kind == LoadKind::kReload && e.reload) ||
       (load_.kind == LoadKind::kBlank && !e.redirect && IsBlankAddress(e.text)));
  const bool ours = the_loads && before_commit;
  const auto own = std::find(own_addresses_.begin(), own_addresses_.end(), e.text);
  const bool known = own != own_addresses_.end();
  if (known) own_addresses_.erase(own_addresses_.begin(), own + 1);  // earlier ones superseded
  if (the_loads && !e.redirect && load_.state == LoadState::kStoppedBeforeStart) {
    // The engine asks for the load the user stopped: it never starts.
    load_.state = LoadState::kStopped;
    Emit(DecisionType::kIgnorePolicy);
    return;
  }
  if (ours) {
    load_.policy_seen = true;
    own_start_expected_ = true;
    if (load_.kind == LoadKind::kReload) load_.spelled = e.text;
  } else if (!e.redirect) {
    if (known) {
      // A load of the program's that a newer one superseded before the engine started it.
      Emit(DecisionType::kIgnorePolicy);
      return;
    }
    if (Pending() || load_.state == LoadState::kFailing || load_.state == LoadState::kEnding) {
      // The page still in view, or its history, would take the place of the channel's load the
      // window waits for, or of the error page on its way: it waits until that has its page.
      Log(Name() + ": the page in view may not navigate while a channel loads");
      Emit(DecisionType::kIgnorePolicy);
      return;
    }
    if (!e.back_forward && !e.reload && HostSeesNavigation(e.text)) {
      // A link, a form or a script of the page: the host sees the target before it is followed.
      Emit(DecisionType::kTranslateUrl);
      out_.back().text = e.text;
    }
  }
  const bool may = NavigationMayStart(e.text);
  Emit(may ? DecisionType::kUsePolicy : DecisionType::kIgnorePolicy);
  // A navigation that starts ends the one the engine runs; a redirect continues it.
  if (may && !e.redirect && engine_busy_) StopEngineLoad();
}

void LoadMachine::OnStarted() {
  engine_busy_ = true;
  engine_failed_ = false;
  page_process_gone_ = false;
  failed_without_page_ = false;
  Emit(DecisionType::kSetUpDocumentView);
  const bool expected = std::exchange(own_start_expected_, false);
  if (expected && load_.state == LoadState::kStoppedBeforeStart) {
    // The load the user stopped before the engine took it starts after all: it stops now.
    engine_serial_ = load_.serial;
    load_.state = LoadState::kStopped;
    StopEngineLoad();
    Emit(DecisionType::kStopEngine);
    return;
  }
  if (expected && Pending()) {
    // The program's load (or the engine's start of it again, when it was asked twice).
    engine_serial_ = load_.serial;
    const bool first_start = load_.state == LoadState::kAsked;
    if (load_.state != LoadState::kWaitingForPassword) load_.state = LoadState::kStarted;
    if (!first_start) return;
    load_.began_ms = now_ms_;
    if (load_.kind == LoadKind::kReload) {
      // A reload is watched only from here: the engine may find nothing to reload.
      load_.watched = true;
      Emit(DecisionType::kWatchStart);
      out_.back().wait = SilenceWait::kFullBound;
    }
    if (load_.watched) Emit(DecisionType::kWatchBegan);
    return;
  }
  if (load_.kind == LoadKind::kBlank && load_.state == LoadState::kAsked) {
    // The engine may start a blank page without asking its policy.
    engine_serial_ = load_.serial;
    load_.state = LoadState::kStarted;
    return;
  }
  if (load_.state == LoadState::kFailing) {
    // The layer's error page for the failed load (the engine asks no policy for it); whatever
    // the engine starts in its place stands for it too, so the failure is never lost.
    load_.error_page_started = true;
    engine_serial_ = load_.serial;
    return;
  }
  if (Pending() || load_.state == LoadState::kEnding || load_.state == LoadState::kAsked) {
    // A load superseded before it started starts after all: nothing it does is news.
    engine_serial_ = NewSerial();
    return;
  }
  // The page's own navigation (its links, forms, scripts, history) takes the place of what was
  // there.
  if (frozen_serial_ != 0) Emit(DecisionType::kFrozenCancel);
  frozen_serial_ = 0;
  AbandonPassword();
  StopWatching();
  const bool forwards = (load_.kind == LoadKind::kChannel || load_.kind == LoadKind::kReload) &&
                        !user_acted_ &&
                        (load_.state == LoadState::kCommitted ||
                         load_.state == LoadState::kJudging || load_.state == LoadState::kComplete);
  if (forwards) {
    // The channel's page forwards itself (a script, a refresh) before anybody typed: still the
    // channel's load, watched by the same bounds, judged by the window once more.
    Load load;
    load.serial = NewSerial();
    load.kind = load_.kind;
    load.state = LoadState::kStarted;
    load.began_ms = now_ms_;
    load.attempt = load_.attempt;
    load.address = load_.address;
    load.wait = load_.wait;
    load.forwarded = load_.state == LoadState::kComplete || load_.forwarded;
    load.continues = true;
    load_ = std::move(load);
    engine_serial_ = load_.serial;
    Log(Name() + ": the page forwards itself");
    load_.watched = true;
    Emit(DecisionType::kWatchStart);
    out_.back().wait = load_.wait;
    Emit(DecisionType::kWatchBegan);
    return;
  }
  if (Ours() && load_.kind != LoadKind::kBlank) channel_of_page_ = load_.address;
  Load load;
  load.serial = NewSerial();
  load.kind = LoadKind::kPageOwn;
  load.state = LoadState::kStarted;
  load.began_ms = now_ms_;
  load.address = channel_of_page_;
  load_ = std::move(load);
  engine_serial_ = load_.serial;
}

void LoadMachine::OnCommitted(const LoadEvent& e) {
  Emit(DecisionType::kNewDocument);
  if (dialog_serial_ != 0 && dialog_serial_ != engine_serial_) {
    // Its page is replaced: a dialog it left open goes with it.
    dialog_serial_ = 0;
    Emit(DecisionType::kDismissDialog);
  }
  document_.exists = true;
  committed_uri_ = e.text;
  committed_serial_ = engine_serial_;
  if (engine_serial_ != load_.serial) return;
  if (load_.watched) Emit(DecisionType::kWatchData);
  if (load_.state == LoadState::kFailing) return;  // the error page: judged once it finished
  if (load_.state != LoadState::kStarted && load_.state != LoadState::kAnswered &&
      load_.state != LoadState::kWaitingForPassword)
    return;
  if (load_.state == LoadState::kWaitingForPassword) AbandonPassword();
  load_.state = LoadState::kCommitted;
  load_.committed = true;
  own_start_expected_ = false;  // whatever the engine starts now is the page's own
  if (Ours() && std::exchange(boundary_pending_, false)) Emit(DecisionType::kMarkHistoryBoundary);
  if (load_.main_arrived) Arrive();
}

void LoadMachine::OnFinished() {
  const bool failed = std::exchange(engine_failed_, false);
  engine_busy_ = false;
  // The LOAD_FINISHED that follows a failure ends no document; one for a load not committed is
  // an older navigation's.
  if (failed || engine_serial_ != load_.serial) return;
  if (load_.state == LoadState::kFailing && load_.error_page_started) {
    owed_cancellations_ = 0;  // a finished navigation leaves the engine nothing older to cancel
    load_.state = LoadState::kJudging;
    Emit(DecisionType::kReadTitle);
    return;
  }
  if (load_.state == LoadState::kJudging || load_.state == LoadState::kComplete)
    owed_cancellations_ = 0;
  if (load_.state != LoadState::kCommitted) return;
  owed_cancellations_ = 0;
  // The document is in: whatever comes now, it does not end in silence.
  StopWatching();
  Arrive();
}

void LoadMachine::Arrive() {
  // A short error answer held back, or an answer refused, has no document: the engine's
  // report of the failure that follows ends it.
  if (load_.held || load_.refused_answer) return;
  if (load_.watched) {
    Log(Name() + ": the page arrived after " + Seconds());
    StopWatching();
  }
  load_.state = LoadState::kJudging;
  Emit(load_.measure_body ? DecisionType::kMeasureBody : DecisionType::kReadTitle);
}

void LoadMachine::OnFailed(const LoadEvent& e) {
  engine_failed_ = true;
  engine_busy_ = false;
  if (e.failure == EngineFailure::kCancelled && owed_cancellations_ > 0) {
    // A cancellation the program caused, whichever load it is about.
    --owed_cancellations_;
    // The start taken for the program's load may have been that of the load it replaced, which
    // the engine reported late and now cancels: the load's own start may still come, and is
    // the load's too.
    if (Ours() && engine_serial_ == load_.serial &&
        (load_.state == LoadState::kStarted || load_.state == LoadState::kWaitingForPassword))
      own_start_expected_ = true;
    return;
  }
  // A policy stop the machine did not ask for is a navigation it refused: it never started.
  if (e.failure == EngineFailure::kPolicy && !load_.held && !load_.refused_answer) return;
  if (engine_serial_ != load_.serial) return;
  switch (load_.state) {
    case LoadState::kFailing:
      if (!load_.error_page_started) return;  // the failed load's own report, after the verdict
      // The error page itself could not load: its document completes without it.
      CompleteLater(load_.ending_title, load_.ending_outcome, false);
      return;
    case LoadState::kStarted:
    case LoadState::kWaitingForPassword:
    case LoadState::kAnswered:
    case LoadState::kCommitted:
      break;
    default:
      return;  // stopped, judged, complete: nothing more to tell the window
  }
  if (load_.state == LoadState::kWaitingForPassword && e.failure == EngineFailure::kCancelled) {
    // The question still open decides: answered, the load goes on; withdrawn, it is watched
    // again.
    return;
  }
  if (e.failure == EngineFailure::kCancelled && load_.state == LoadState::kStarted &&
      load_.kind == LoadKind::kChannel && !load_.asked_again &&
      std::exchange(load_.question_withdrawn, false)) {
    // The engine withdrew the load's password question and dropped the load with it, asked by
    // nobody (seen under load, the question coming before the engine reported the load's
    // start). That says nothing of the channel: it is asked for once more.
    Log(Name() + ": the engine dropped the load with its password question");
    AskAgain();
    return;
  }
  AbandonPassword();
  const bool watched = load_.watched;
  StopWatching();
  if (load_.held) {
    // A short HTTP error answer that was held back.
    EndFailedLoad(e.text, *load_.held, {LoadOutcome::kHttpError, load_.http_status});
    return;
  }
  if (load_.continues && e.failure != EngineFailure::kNetwork) {
    // The page cancelled its own forward (a download the engine turned it into, a stop of its
    // own): the page stays.
    KeepPageAfterForward();
    return;
  }
  if (!Ours() && e.failure != EngineFailure::kNetwork) {
    // The page cancelled its own navigation, or the layer refused one of its loads.
    load_.state = LoadState::kStopped;
    return;
  }
  if (load_.refused_answer) {
    EndFailedLoad(e.text, LoadFailure::kNetwork, {LoadOutcome::kNotLoginPage, load_.http_status});
    return;
  }
  // Network, name resolution, TLS and every other failure; and a load of the program's own that
  // the engine cancelled with nobody's asking (seen now and then as a TLS handshake is refused):
  // it must not end in silence.
  if (watched)
    Log(Name() + ": network failure after " + Seconds() + " (" +
        (e.failure == EngineFailure::kCancelled ? "cancelled by the engine" : e.detail) + ")");
  const LoadOutcome kind =
      e.failure == EngineFailure::kNetwork ? e.outcome : LoadOutcome::kCannotConnect;
  EndFailedLoad(e.text, LoadFailure::kNetwork, {kind, load_.http_status, load_.certificate});
}

void LoadMachine::OnResponse(const LoadEvent& e) {
  // Not the answer of the load the window waits for: the engine still gets its decision.
  if (engine_serial_ != load_.serial ||
      (load_.state != LoadState::kStarted && load_.state != LoadState::kWaitingForPassword &&
       load_.state != LoadState::kAnswered)) {
    Emit(e.flag ? DecisionType::kUsePolicy : DecisionType::kIgnorePolicy);
    return;
  }
  if (load_.state == LoadState::kWaitingForPassword) {
    // The engine answered the question itself, or gave it up: the answer is in.
    AbandonPassword();
    ResumeWatching();
  }
  load_.state = LoadState::kAnswered;
  if (load_.watched) {
    Log(Name() + ": answered with status " + std::to_string(e.status) + " after " + Seconds());
    Emit(DecisionType::kWatchAnswered);
  }
  if (!e.flag && load_.continues) {
    // The page forwarded itself to a download, or to an address the launcher does not show: it
    // is refused, and the page stays, judged as it is.
    Emit(DecisionType::kIgnorePolicy);
    KeepPageAfterForward();
    return;
  }
  if (!e.flag) {
    if (Ours()) {
      Log(Name() + ": failed, the answer is no page the window can show");
      load_.refused_answer = true;
    }
    Emit(DecisionType::kIgnorePolicy);
    return;
  }
  // The document view is set up from this answer.
  Emit(DecisionType::kSetUpDocumentView);
  load_.http_status = e.status;
  if (e.status >= kFirstErrorStatus) {
    if (e.length > 0 && e.length < kShortErrorBody) {
      load_.held = FailureOfStatus(e.status);
      Emit(DecisionType::kIgnorePolicy);
      if (Ours() && !draws_error_pages_) {
        // Nothing is drawn for it, so the window learns of the failure now and can go on to the
        // next channel at once, without waiting for the engine to wind the load down.
        StopWatching();
        EndFailedLoad(e.text, *load_.held, {LoadOutcome::kHttpError, load_.http_status});
      }
      return;
    }
    // Unknown length: measured once the body is in.
    load_.measure_body = e.length == 0;
  }
  Emit(DecisionType::kUsePolicy);
}

void LoadMachine::KeepPageAfterForward() {
  StopWatching();
  if (load_.forwarded && !load_.committed) {
    // The page the window judged is still in view.
    load_.state = LoadState::kComplete;
    completed_serial_ = load_.serial;
    return;
  }
  // The page in view is judged as it is.
  load_.state = LoadState::kJudging;
  Emit(DecisionType::kReadTitle);
}

void LoadMachine::ShowErrorPage(const std::string& uri, LoadFailure failure,
                                DocumentOutcome outcome) {
  StopWatching();
  // The error page takes the place of whatever the engine still loads.
  if (engine_busy_) StopEngineLoad();
  load_.state = LoadState::kFailing;
  load_.ending_title = std::string(FailureTitle(failure));
  load_.ending_outcome = outcome;
  load_.ending_blank = false;
  load_.error_page_started = false;
  Emit(DecisionType::kShowErrorPage);
  out_.back().text = uri;
  out_.back().failure = failure;
}

void LoadMachine::EndFailedLoad(const std::string& uri, LoadFailure failure,
                                DocumentOutcome outcome) {
  if (Ours() && !draws_error_pages_) {
    failed_without_page_ = true;
    CompleteLater(std::string(FailureTitle(failure)), outcome, false);
    return;
  }
  ShowErrorPage(uri, failure, outcome);
}

void LoadMachine::CompleteLater(std::string title, DocumentOutcome outcome, bool blank) {
  StopWatching();
  load_.state = LoadState::kEnding;
  load_.ending_title = std::move(title);
  load_.ending_outcome = outcome;
  load_.ending_blank = blank;
  Emit(DecisionType::kCompleteLater);
}

void LoadMachine::Complete(std::string title, DocumentOutcome outcome, bool blank) {
  load_.state = LoadState::kComplete;
  document_.exists = true;
  document_.title = std::move(title);
  document_.outcome = outcome;
  document_.blank = blank;
  document_.forwarded = load_.forwarded;
  completed_serial_ = load_.serial;
  if (load_.kind != LoadKind::kPageOwn && load_.kind != LoadKind::kBlank)
    channel_of_page_ = load_.address;
  Emit(DecisionType::kDocumentComplete);
}

void LoadMachine::OnTitleRead(const LoadEvent& e) {
  if (load_.state != LoadState::kJudging) return;
  if (load_.error_page_started) {
    // The layer's own page says what failed, even when its page process ended before it was
    // read.
    Complete(load_.ending_title, load_.ending_outcome, false);
    return;
  }
  Complete(e.text, {LoadOutcome::kShown, load_.http_status}, IsBlankAddress(committed_uri_));
}

void LoadMachine::OnPageProcessEnded(const LoadEvent& e) {
  // Whatever was pending died with the process, the document too; the window sees a failed
  // load.
  Log(Name() + ": the page process " + (e.detail.empty() ? "ended" : e.detail));
  const bool frozen = std::exchange(ending_frozen_page_, false);
  const bool way_cleared = std::exchange(clearing_way_, false);
  // A load the program asked for while it ended the process waited for that end: it is no
  // part of what ended.
  const bool held =
      (way_cleared || frozen) && load_.state == LoadState::kAsked && load_.serial != ending_serial_;
  // The address of what failed: the load waited for, else the document in view.
  const std::string uri = Pending() || committed_uri_.empty() ? load_.address : committed_uri_;
  const bool was_blank = load_.kind == LoadKind::kBlank || IsBlankAddress(uri);
  if (frozen_serial_ != 0) Emit(DecisionType::kFrozenCancel);
  frozen_serial_ = 0;
  unresponsive_ = false;
  if (dialog_serial_ != 0) Emit(DecisionType::kDismissDialog);
  dialog_serial_ = 0;
  engine_busy_ = false;
  engine_failed_ = false;
  owed_cancellations_ = 0;
  committed_uri_.clear();
  committed_serial_ = 0;
  page_process_gone_ = true;
  const bool started_over_it =
      way_cleared && Ours() && !load_.committed &&
      (load_.state == LoadState::kStarted || load_.state == LoadState::kAnswered);
  if ((way_cleared && load_.state == LoadState::kAsked) || held || started_over_it) {
    // The page that did not answer was in the way of the load the window waits for, which the
    // engine never took, or took in a process of its own and lost with the page: it goes to a
    // fresh page process now. Not yet started, it is still watched from the program's first
    // asking; started, the engine asks the server afresh, and the watch starts again.
    const std::string address = load_.kind == LoadKind::kReload ? load_.target : load_.address;
    if (load_.kind == LoadKind::kReload) load_.spelled = address;
    if (started_over_it) {
      load_.state = LoadState::kAsked;
      load_.policy_seen = false;
      load_.began_ms = now_ms_;
      // What its first answer said is gone with it.
      load_.held.reset();
      load_.refused_answer = false;
      load_.measure_body = false;
      load_.main_arrived = false;
      load_.http_status = 0;
      load_.certificate = CertificateProblems::kNone;
      StopWatching();
      load_.watched = true;
      Emit(DecisionType::kWatchStart);
      out_.back().wait = load_.wait;
    }
    Emit(DecisionType::kLoadUri);
    out_.back().text = address;
    boundary_pending_ = true;
    return;
  }
  AbandonPassword();
  StopWatching();
  if (way_cleared && load_.state == LoadState::kFailing) {
    // The error page could not load there: the failure completes without it.
    CompleteLater(load_.ending_title, load_.ending_outcome, false);
    return;
  }
  ++page_process_ends_;
  // The failure is news of its own: replies about the load before it are stale.
  const LoadKind kind = load_.kind;
  const std::string address = load_.address;
  const unsigned attempt = load_.attempt;
  load_ = Load{};
  load_.serial = NewSerial();
  load_.kind = kind;
  load_.address = address;
  load_.attempt = attempt;
  load_.began_ms = now_ms_;
  engine_serial_ = load_.serial;
  const DocumentOutcome outcome{
      frozen ? LoadOutcome::kPageUnresponsive : LoadOutcome::kPageProcessEnded, 0};
  // The error page needs a page process too: when the process ends again before the program
  // loads anything else, the load fails without one, so nothing reloads in a loop. The blank
  // page behind the error panel has nothing to lose.
  if (was_blank)
    CompleteLater("", {}, true);
  else if (page_process_ends_ > 1 || !draws_error_pages_)
    CompleteLater(std::string(FailureTitle(LoadFailure::kCrashed)), outcome, false);
  else
    ShowErrorPage(uri, LoadFailure::kCrashed, outcome);
}

bool LoadMachine::PageInViewIsTheLoads() const {
  switch (load_.state) {
    case LoadState::kCommitted:
    case LoadState::kJudging:
    case LoadState::kComplete:
    case LoadState::kStopped:
      return load_.committed || load_.state == LoadState::kComplete;
    default:
      return false;
  }
}

void LoadMachine::OnResponsiveness(const LoadEvent& e) {
  unresponsive_ = !e.flag;
  if (frozen_serial_ != 0) Emit(DecisionType::kFrozenCancel);
  frozen_serial_ = 0;
  if (!e.flag) WatchFrozen();
}

void LoadMachine::WatchFrozen() {
  // Only the page of the current load is judged: not one the window no longer waits for, nor
  // a page from before while a channel's load is under way; and not while it waits for its
  // user. Judged for the load the engine's report began under: a newer one never pays for it.
  if (dialog_serial_ != 0 || !PageInViewIsTheLoads()) return;
  frozen_serial_ = load_.serial;
  Emit(DecisionType::kFrozenWatch);
}

void LoadMachine::OnScriptDialog(const LoadEvent& e) {
  if (e.flag) {
    // The page waits for its user, which is no freezing: the watch pauses while it is open.
    dialog_serial_ = load_.serial;
    if (frozen_serial_ != 0) Emit(DecisionType::kFrozenCancel);
    frozen_serial_ = 0;
    return;
  }
  if (dialog_serial_ == 0) return;
  dialog_serial_ = 0;
  // Closed, and the engine still says the page does not answer: the bound runs from now.
  if (unresponsive_) WatchFrozen();
}

void LoadMachine::OnPasswordAsked(const LoadEvent& e) {
  // The load's own question comes before its main resource answered; one that comes after is
  // for a picture, a script or a frame of the page. The question may come before the engine
  // reports the load's start (the network process passes it on, the page process reports the
  // start): once the engine has taken the load's address, a question then is the load's own.
  const bool started =
      engine_serial_ == load_.serial &&
      (load_.state == LoadState::kStarted || load_.state == LoadState::kWaitingForPassword);
  const bool starting = load_.state == LoadState::kAsked && load_.policy_seen;
  const bool own = Ours() && (started || starting);
  if (!own && load_.state == LoadState::kWaitingForPassword) {
    // This question replaces the load's own, which the engine is told to forget: the load is
    // watched again.
    ResumeWatching();
  }
  password_serial_ = load_.serial;
  password_pauses_ = own;
  password_for_proxy_ = e.flag;
  if (own && load_.state != LoadState::kWaitingForPassword) {
    // The user's wait is no silence of the server: the watch waits with the user.
    Log(Name() + ": waits for a password after " + Seconds());
    load_.state = LoadState::kWaitingForPassword;
    StopWatching();
  }
  Emit(DecisionType::kAskPassword);
}

void LoadMachine::OnPasswordWithdrawn() {
  if (password_serial_ == 0) return;
  const bool paused = password_pauses_ && password_serial_ == load_.serial &&
                      load_.state == LoadState::kWaitingForPassword;
  password_serial_ = 0;
  password_pauses_ = false;
  Emit(DecisionType::kPasswordEnded);
  // The engine gave the question up while the load goes on: the load is watched again.
  if (paused) {
    load_.question_withdrawn = true;
    ResumeWatching();
  }
}

void LoadMachine::ResumeWatching() {
  // The user's wait was no silence of the server: the clock starts afresh.
  load_.state = LoadState::kStarted;
  load_.began_ms = now_ms_;
  load_.watched = true;
  Emit(DecisionType::kWatchStart);
  out_.back().wait = load_.wait;
  Emit(DecisionType::kWatchBegan);
}

void LoadMachine::OnSilent(const LoadEvent& e) {
  if (!load_.watched || load_.state == LoadState::kWaitingForPassword) return;
  Log(Name() + ": silent, given up after " + Seconds() + " (" +
      std::string(GiveUpReasonText(e.reason)) + ")");
  // The watch has stopped itself.
  load_.watched = false;
  if (unresponsive_ && dialog_serial_ == 0 && PageInViewIsTheLoads()) {
    // Its page stopped arriving because it does not answer: a stop would not reach it, and it
    // would go on spinning. It is ended as frozen, and fails as such.
    EndPageThatDoesNotAnswer(/*its_own=*/true);
    return;
  }
  // Stopped like a failed connection: the window sees the layer's error page.
  StopEngineLoad();
  Emit(DecisionType::kStopEngine);
  EndFailedLoad(load_.address, LoadFailure::kNetwork, {LoadOutcome::kNoAnswer, load_.http_status});
}

const char* LoadStateName(LoadState state) {
  switch (state) {
    case LoadState::kIdle:
      return "idle";
    case LoadState::kAsked:
      return "asked";
    case LoadState::kStarted:
      return "started";
    case LoadState::kWaitingForPassword:
      return "waiting-for-password";
    case LoadState::kAnswered:
      return "answered";
    case LoadState::kCommitted:
      return "committed";
    case LoadState::kJudging:
      return "judging";
    case LoadState::kFailing:
      return "failing";
    case LoadState::kEnding:
      return "ending";
    case LoadState::kComplete:
      return "complete";
    case LoadState::kStopped:
      return "stopped";
    case LoadState::kStoppedBeforeStart:
      return "stopped-before-start";
  }
  return "?";
}

const char* EventTypeName(EventType type) {
  switch (type) {
    case EventType::kNavigate:
      return "navigate";
    case EventType::kLoadAsked:
      return "load-asked";
    case EventType::kReload:
      return "reload";
    case EventType::kStop:
      return "stop";
    case EventType::kPasswordAnswered:
      return "password-answered";
    case EventType::kNavigationPolicy:
      return "navigation-policy";
    case EventType::kStarted:
      return "started";
    case EventType::kCommitted:
      return "committed";
    case EventType::kFinished:
      return "finished";
    case EventType::kFailed:
      return "failed";
    case EventType::kCertificate:
      return "certificate";
    case EventType::kResponse:
      return "response";
    case EventType::kTitleChanged:
      return "title-changed";
    case EventType::kPageProcessEnded:
      return "page-process-ended";
    case EventType::kResponsiveness:
      return "responsiveness";
    case EventType::kScriptDialog:
      return "script-dialog";
    case EventType::kPasswordAsked:
      return "password-asked";
    case EventType::kPasswordWithdrawn:
      return "password-withdrawn";
    case EventType::kMainResourceArrived:
      return "main-resource-arrived";
    case EventType::kBodyMeasured:
      return "body-measured";
    case EventType::kTitleRead:
      return "title-read";
    case EventType::kCompleteNow:
      return "complete-now";
    case EventType::kSilent:
      return "silent";
    case EventType::kFrozen:
      return "frozen";
    case EventType::kProgress:
      return "progress";
    case EventType::kPageAnswered:
      return "page-answered";
    case EventType::kPageSilent:
      return "page-silent";
    case EventType::kUserInput:
      return "user-input";
  }
  return "?";
}

const char* DecisionTypeName(DecisionType type) {
  switch (type) {
    case DecisionType::kLoadUri:
      return "load-uri";
    case DecisionType::kReloadPage:
      return "reload-page";
    case DecisionType::kStopEngine:
      return "stop-engine";
    case DecisionType::kUsePolicy:
      return "use";
    case DecisionType::kIgnorePolicy:
      return "ignore";
    case DecisionType::kTranslateUrl:
      return "translate-url";
    case DecisionType::kSetUpDocumentView:
      return "set-up-view";
    case DecisionType::kMarkHistoryBoundary:
      return "history-boundary";
    case DecisionType::kNewDocument:
      return "new-document";
    case DecisionType::kShowErrorPage:
      return "error-page";
    case DecisionType::kCompleteLater:
      return "complete-later";
    case DecisionType::kMeasureBody:
      return "measure-body";
    case DecisionType::kReadTitle:
      return "read-title";
    case DecisionType::kDocumentComplete:
      return "document-complete";
    case DecisionType::kWatchStart:
      return "watch-start";
    case DecisionType::kWatchBegan:
      return "watch-began";
    case DecisionType::kWatchAnswered:
      return "watch-answered";
    case DecisionType::kWatchData:
      return "watch-data";
    case DecisionType::kWatchStop:
      return "watch-stop";
    case DecisionType::kFrozenWatch:
      return "frozen-watch";
    case DecisionType::kFrozenCancel:
      return "frozen-cancel";
    case DecisionType::kEndPageProcess:
      return "end-page-process";
    case DecisionType::kDismissDialog:
      return "dismiss-dialog";
    case DecisionType::kProbePage:
      return "probe-page";
    case DecisionType::kProbeStop:
      return "probe-stop";
    case DecisionType::kAskPassword:
      return "ask-password";
    case DecisionType::kAnswerPassword:
      return "answer-password";
    case DecisionType::kAbandonPassword:
      return "abandon-password";
    case DecisionType::kPasswordEnded:
      return "password-ended";
    case DecisionType::kLog:
      return "log";
  }
  return "?";
}

}  // namespace cobalune
