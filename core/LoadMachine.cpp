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
constexpr size_t kMaxOwedCancellations = 4;

LoadFailure FailureOfStatus(int status) {
  return status == 404 || status == 410 ? LoadFailure::kNotFound : LoadFailure::kServerError;
}

bool IsReplyOrVerdict(EventType type) {
  switch (type) {
    case EventType::kLoadAsked:
    case EventType::kMainResourceArrived:
    case EventType::kBodyMeasured:
    case EventType::kTitleRead:
    case EventType::kCompleteNow:
    case EventType::kSilent:
    case EventType::kFrozen:
    case EventType::kProgress:
    case EventType::kPageAnswered:
    case EventType::kPageSilent:
      return true;
    default:
      return false;
  }
}

constexpr LoadStates kPendingStates =
    StateBit(LoadState::kAsked) | StateBit(LoadState::kStarted) |
    StateBit(LoadState::kWaitingForPassword) | StateBit(LoadState::kResumed) |
    StateBit(LoadState::kAnswered) | StateBit(LoadState::kRefused);
constexpr LoadStates kInFlightStates =
    kPendingStates | StateBit(LoadState::kCommitted) | StateBit(LoadState::kJudging) |
    StateBit(LoadState::kFailing) | StateBit(LoadState::kErrorPage);
constexpr LoadStates kBeforeAnswerStates =
    StateBit(LoadState::kStarted) | StateBit(LoadState::kResumed);

}  // namespace

std::vector<Decision> LoadMachine::Handle(const LoadEvent& e) {
  out_.clear();
  now_ms_ = e.now_ms;
  // Replies and verdicts about a load that is no longer current change nothing.
  if (IsReplyOrVerdict(e.type) && (e.serial == 0 || e.serial != load_.serial)) {
    last_row_ = "about a load that is no longer current";
    last_row_held_ = true;
    return {};
  }
  if (e.type == EventType::kStop) last_stop_ = StopResult::kNothing;
  for (;;) {
    const Row* row = Match(e);
    const LoadState before = load_.state;
    (this->*row->action)(e);
    last_row_ = row->what;
    last_row_held_ = row->next == 0 ? load_.state == before : In(row->next);
    if (!row->again) break;
  }
  UpdateProbe();
  return std::move(out_);
}

const LoadMachine::Row* LoadMachine::Match(const LoadEvent& e) const {
  for (size_t i = 0; i < kRowCount; ++i) {
    const Row& row = kRows[i];
    if (row.event == e.type && In(row.from) && (!row.guard || (this->*row.guard)(e))) return &row;
  }
  return nullptr;  // never: every event's last row answers in every state
}

// ---- What the machine reads of itself ----

bool LoadMachine::InFlight() const {
  return In(kInFlightStates);
}

bool LoadMachine::ChannelLoadPending() const {
  return ChannelOrReload() && In(kPendingStates);
}

bool LoadMachine::WindowWaits() const {
  return ChannelOrReload() && (InFlight() || load_.state == LoadState::kEnding);
}

bool LoadMachine::PageInViewStandsForTheLoad() const {
  // Its own document; or, stopped before its document, the page from before, which the window
  // shows again: a page that freezes there is that load's to answer for.
  return In(StateBit(LoadState::kCommitted) | StateBit(LoadState::kJudging) |
            StateBit(LoadState::kComplete) | StateBit(LoadState::kStoppedInView) |
            StateBit(LoadState::kStopped) | StateBit(LoadState::kStoppedBeforeStart));
}

void LoadMachine::UpdateProbe() {
  // Only a page process with a page in it can be frozen: before the first document, and after
  // the process ended, the engine starts a fresh one for the next load.
  // So does the page from before while the engine still holds a load the user stopped before it
  // took it: a page that does not answer never takes it, nor anything else.
  const bool waits = InFlight() || load_.state == LoadState::kStoppedBeforeStart;
  const bool ask = waits && !committed_uri_.empty() && !page_process_gone_;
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

// ---- Guards ----

bool LoadMachine::NotRunning(const LoadEvent& e) const {
  return !e.flag && !engine_busy_;
}

bool LoadMachine::PolicyIsTheLoads(const LoadEvent& e) const {
  if (!Ours()) return false;
  if (e.text == load_.spelled) return true;
  switch (load_.kind) {
    case LoadKind::kReload:
      return e.reload;
    case LoadKind::kBlank:
      return e.text == load_.address || (!e.redirect && IsBlankAddress(e.text));
    default:
      return e.text == load_.address;
  }
}

bool LoadMachine::PolicyIsTheStoppedLoads(const LoadEvent& e) const {
  return !e.redirect && PolicyIsTheLoads(e);
}

bool LoadMachine::PolicyIsASupersededLoads(const LoadEvent& e) const {
  return std::find(own_addresses_.begin(), own_addresses_.end(), e.text) != own_addresses_.end();
}

bool LoadMachine::PageMayNotNavigate(const LoadEvent&) const {
  return Pending() || In(StateBit(LoadState::kFailing) | StateBit(LoadState::kErrorPage) |
                         StateBit(LoadState::kEnding));
}

bool LoadMachine::OwnStartOfChannel(const LoadEvent&) const {
  return own_start_expected_ && ChannelOrReload();
}

bool LoadMachine::StartOfSupersededLoad(const LoadEvent&) const {
  return Pending() || In(StateBit(LoadState::kEnding) | StateBit(LoadState::kAsked));
}

bool LoadMachine::PageForwards(const LoadEvent&) const {
  // The channel's page is in view: its document, not a failure that drew none.
  const bool its_page =
      load_.state != LoadState::kComplete || document_.outcome.kind == LoadOutcome::kShown;
  return ChannelOrReload() && !user_acted_ && its_page;
}

bool LoadMachine::FinishOfTheLoad(const LoadEvent&) const {
  // The LOAD_FINISHED that follows a failure ends no document; one for a load not committed is
  // an older navigation's.
  return !engine_failed_ && engine_serial_ == load_.serial;
}

bool LoadMachine::CancellationOwed(const LoadEvent& e) const {
  if (e.failure != EngineFailure::kCancelled) return false;
  return std::any_of(owed_cancellations_.begin(), owed_cancellations_.end(),
                     [&](const std::string& uri) { return uri.empty() || uri == e.text; });
}

bool LoadMachine::PolicyStopNotAsked(const LoadEvent& e) const {
  return e.failure == EngineFailure::kPolicy && load_.state != LoadState::kRefused;
}

bool LoadMachine::DroppedWithItsQuestion(const LoadEvent& e) const {
  // Seen under load: the question came before the engine reported the load's start, and the
  // engine dropped the load with the question, asked by nobody. Once only.
  return e.failure == EngineFailure::kCancelled && load_.kind == LoadKind::kChannel &&
         !load_.asked_again;
}

bool LoadMachine::ForwardCancelled(const LoadEvent& e) const {
  return load_.forward != Forward::kNone && e.failure != EngineFailure::kNetwork;
}

bool LoadMachine::PageOwnCancelled(const LoadEvent& e) const {
  return !Ours() && e.failure != EngineFailure::kNetwork;
}

bool LoadMachine::AnswerNotTheLoads(const LoadEvent&) const {
  return engine_serial_ != load_.serial ||
         !In(kBeforeAnswerStates | StateBit(LoadState::kWaitingForPassword) |
             StateBit(LoadState::kAnswered));
}

bool LoadMachine::ForwardRefused(const LoadEvent& e) const {
  return !e.flag && load_.forward != Forward::kNone;
}

bool LoadMachine::ShortErrorAnswer(const LoadEvent& e) const {
  return e.status >= kFirstErrorStatus && e.length > 0 && e.length < kShortErrorBody;
}

bool LoadMachine::TitleOfCompletedDocument(const LoadEvent&) const {
  return completed_serial_ != 0 && completed_serial_ == committed_serial_ &&
         load_.serial == completed_serial_;
}

bool LoadMachine::WayCleared(const LoadEvent&) const {
  // The page that did not answer was in the way of the load the window waits for, which the
  // engine never took, or took in a process of its own and lost with the page; or the load was
  // asked for while the program ended the process, and is no part of what ended.
  const bool asked = load_.state == LoadState::kAsked;
  if (clearing_way_ && asked) return true;
  if ((clearing_way_ || ending_frozen_page_) && asked && load_.serial != ending_serial_)
    return true;
  return clearing_way_ && Ours() && In(kBeforeAnswerStates | StateBit(LoadState::kAnswered));
}

bool LoadMachine::ErrorPageCouldNotLoad(const LoadEvent&) const {
  return clearing_way_;
}

bool LoadMachine::QuestionPausesLoad(const LoadEvent&) const {
  return password_pauses_ && password_serial_ == load_.serial;
}

bool LoadMachine::OwnPasswordGiven(const LoadEvent& e) const {
  return QuestionPausesLoad(e) && e.flag;
}

bool LoadMachine::OwnPasswordRefused(const LoadEvent& e) const {
  return QuestionPausesLoad(e) && !e.flag;
}

bool LoadMachine::OwnQuestion(const LoadEvent&) const {
  // The load's own question comes before its main resource answered; one that comes after is
  // for a picture, a script or a frame of the page. The question may come before the engine
  // reports the load's start (the network process passes it on, the page process reports the
  // start): once the engine has taken the load's address, a question then is the load's own.
  if (!Ours()) return false;
  if (load_.state == LoadState::kAsked) return taken_serial_ == load_.serial;
  return engine_serial_ == load_.serial;
}

bool LoadMachine::BodyIsShort(const LoadEvent& e) const {
  return e.length < kShortErrorBody;
}

bool LoadMachine::FrozenPageSilent(const LoadEvent&) const {
  return unresponsive_ && dialog_serial_ == 0 && PageInViewStandsForTheLoad();
}

bool LoadMachine::FrozenBoundRanOut(const LoadEvent& e) const {
  return frozen_serial_ == e.serial && unresponsive_ && dialog_serial_ == 0 &&
         PageInViewStandsForTheLoad();
}

bool LoadMachine::NotAskedOrWaitsForUser(const LoadEvent&) const {
  // A page waiting for its user in a script dialog answers nobody meanwhile: no freezing.
  return probe_serial_ != load_.serial || dialog_serial_ != 0;
}

bool LoadMachine::PageInTheWay(const LoadEvent&) const {
  // The page in view takes no new load while it does not answer (nor the error page); nor does
  // the page from before, still in view while the engine starts the program's load in a page
  // process of its own: it would go on spinning there once the load replaces it.
  if (In(StateBit(LoadState::kAsked) | StateBit(LoadState::kFailing) |
         StateBit(LoadState::kErrorPage)))
    return true;
  return Ours() && In(kBeforeAnswerStates | StateBit(LoadState::kAnswered));
}

bool LoadMachine::OwnPageSilent(const LoadEvent&) const {
  return PageInViewStandsForTheLoad() && !unresponsive_;
}

// ---- Shared steps ----

void LoadMachine::StopWatching() {
  if (!load_.watched) return;
  load_.watched = false;
  Emit(DecisionType::kWatchStop);
}

void LoadMachine::WatchAfresh() {
  load_.watched = true;
  load_.watch_began = false;
  load_.watch_answered = false;
  load_.watch_from_ms = load_.last_data_ms = now_ms_;
  Emit(DecisionType::kWatchStart);
  out_.back().wait = load_.wait;
}

void LoadMachine::WatchBegins() {
  // Starting the engine's page process may take a while on a busy machine: that is no silence
  // of the server.
  if (!load_.watch_answered) {
    load_.watch_began = true;
    load_.watch_from_ms = load_.last_data_ms = now_ms_;
  }
  Emit(DecisionType::kWatchBegan);
}

void LoadMachine::WatchAnswered() {
  if (!load_.watch_answered) load_.last_data_ms = now_ms_;
  load_.watch_answered = true;
  Emit(DecisionType::kWatchAnswered);
}

void LoadMachine::WatchData() {
  load_.last_data_ms = now_ms_;
  Emit(DecisionType::kWatchData);
}

LoadSilence LoadMachine::Silence(int64_t now_ms) const {
  LoadSilence silence;
  silence.since_start = Millis{now_ms - load_.watch_from_ms};
  silence.answered = load_.watch_answered;
  silence.since_data = Millis{now_ms - load_.last_data_ms};
  silence.started = load_.watch_began;
  silence.another_channel = load_.wait == SilenceWait::kMayGiveUpEarly;
  return silence;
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
  const bool taken = taken_serial_ == load_.serial &&
                     In(StateBit(LoadState::kAsked) | StateBit(LoadState::kStoppedBeforeStart));
  if (engine_busy_ || taken) StopEngineLoad();
}

void LoadMachine::StopEngineLoad() {
  // Whether the engine stops it itself (a newer load) or is told to, it reports a cancellation
  // of that address.
  owed_cancellations_.push_back(engine_uri_);
  if (owed_cancellations_.size() > kMaxOwedCancellations) owed_cancellations_.pop_front();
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

void LoadMachine::AskEngineFor(const std::string& address, SilenceWait wait, bool watch) {
  // The page process being ended takes nothing: the load goes out once it has ended.
  if (!Ending()) {
    Emit(DecisionType::kLoadUri);
    out_.back().text = address;
  }
  boundary_pending_ = true;
  if (!watch) return;
  load_.wait = wait;
  WatchAfresh();
}

void LoadMachine::Arrive() {
  if (load_.watched) {
    Log(Name() + ": the page arrived after " + Seconds());
    StopWatching();
  }
  Enter(LoadState::kJudging);
  Emit(load_.measure_body ? DecisionType::kMeasureBody : DecisionType::kReadTitle);
}

void LoadMachine::ShowErrorPage(const std::string& uri, LoadFailure failure,
                                DocumentOutcome outcome) {
  StopWatching();
  // The error page takes the place of whatever the engine still loads.
  if (engine_busy_) StopEngineLoad();
  // Its address is the failed one, or a blank one for an address the layer does not show.
  engine_uri_.clear();
  Enter(LoadState::kFailing);
  load_.ending_title = std::string(FailureTitle(failure));
  load_.ending_outcome = outcome;
  load_.ending_blank = false;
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
  Enter(LoadState::kEnding);
  load_.ending_title = std::move(title);
  load_.ending_outcome = outcome;
  load_.ending_blank = blank;
  Emit(DecisionType::kCompleteLater);
}

void LoadMachine::Complete(std::string title, DocumentOutcome outcome, bool blank) {
  Enter(LoadState::kComplete);
  document_.exists = true;
  document_.title = std::move(title);
  document_.outcome = outcome;
  document_.blank = blank;
  document_.forwarded = load_.forward == Forward::kAfterJudged;
  completed_serial_ = load_.serial;
  if (load_.kind != LoadKind::kPageOwn && load_.kind != LoadKind::kBlank)
    channel_of_page_ = load_.address;
  Emit(DecisionType::kDocumentComplete);
}

void LoadMachine::KeepPageAfterForward() {
  StopWatching();
  if (load_.forward == Forward::kAfterJudged && !PageInViewStandsForTheLoad()) {
    // The page the window judged is still in view.
    Enter(LoadState::kComplete);
    completed_serial_ = load_.serial;
    return;
  }
  // The page in view is judged as it is.
  Enter(LoadState::kJudging);
  Emit(DecisionType::kReadTitle);
}

void LoadMachine::ResumeWatching() {
  // The user's wait was no silence of the server: the clock starts afresh.
  Enter(LoadState::kStarted);
  load_.began_ms = now_ms_;
  WatchAfresh();
  WatchBegins();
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

void LoadMachine::WatchFrozen() {
  // Only the page of the current load is judged: not one the window no longer waits for, nor
  // a page from before while a channel's load is under way; and not while it waits for its
  // user. Judged for the load the engine's report began under: a newer one never pays for it.
  if (dialog_serial_ != 0 || !PageInViewStandsForTheLoad()) return;
  frozen_serial_ = load_.serial;
  Emit(DecisionType::kFrozenWatch);
}

void LoadMachine::ForgetOwnAddressesUpTo(const std::string& address) {
  const auto own = std::find(own_addresses_.begin(), own_addresses_.end(), address);
  // Earlier ones are superseded.
  if (own != own_addresses_.end()) own_addresses_.erase(own_addresses_.begin(), own + 1);
}

void LoadMachine::DecidePolicy(const LoadEvent& e) {
  const bool may = NavigationMayStart(e.text);
  Emit(may ? DecisionType::kUsePolicy : DecisionType::kIgnorePolicy);
  if (!may) return;
  // A navigation that starts ends the one the engine runs; a redirect continues it.
  if (!e.redirect && engine_busy_) StopEngineLoad();
  engine_uri_ = e.text;
}

void LoadMachine::EngineStarts() {
  engine_busy_ = true;
  engine_failed_ = false;
  page_process_gone_ = false;
  failed_without_page_ = false;
  own_start_expected_ = false;
  Emit(DecisionType::kSetUpDocumentView);
}

void LoadMachine::ForgetPageProcess(const LoadEvent& e) {
  // Whatever was pending died with the process, the document too.
  Log(Name() + ": the page process " + (e.detail.empty() ? "ended" : e.detail));
  clearing_way_ = false;
  if (frozen_serial_ != 0) Emit(DecisionType::kFrozenCancel);
  frozen_serial_ = 0;
  unresponsive_ = false;
  if (dialog_serial_ != 0) Emit(DecisionType::kDismissDialog);
  dialog_serial_ = 0;
  engine_busy_ = false;
  engine_failed_ = false;
  engine_uri_.clear();
  owed_cancellations_.clear();
  committed_uri_.clear();
  committed_serial_ = 0;
  page_process_gone_ = true;
}

// ---- The program's calls ----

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

void LoadMachine::NoteSpelling(const LoadEvent& e) {
  load_.spelled = e.text;
  engine_uri_ = e.text;
  own_addresses_.push_back(e.text);
  if (own_addresses_.size() > kOwnAddressMemory) own_addresses_.pop_front();
}

void LoadMachine::OnReload(const LoadEvent&) {
  // The channel whose page is in view: a load stopped before its page came left it there.
  const bool page_is_the_loads =
      Ours() && !In(StateBit(LoadState::kStoppedBeforeStart) | StateBit(LoadState::kStopped));
  const std::string channel = page_is_the_loads ? load_.address : channel_of_page_;
  Supersede();
  const bool blank = IsBlankAddress(committed_uri_);
  StartLoad(blank ? LoadKind::kBlank : LoadKind::kReload, channel, SilenceWait::kFullBound);
  load_.target = committed_uri_;
  // Its address is the engine's choice: the one of its RELOAD policy question.
  if (!blank) Log(Name() + ": the page of " + channel + " again");
  if (Ending()) return;
  engine_uri_ = committed_uri_;
  Emit(DecisionType::kReloadPage);
}

void LoadMachine::StopBeforeStart(const LoadEvent&) {
  // The engine may not have started the program's load yet: a stop then would leave it loading
  // nothing for good. The load is refused when the engine asks for it, or stopped as it
  // starts; the window no longer waits for it. The page from before stays, with its channel
  // and its history.
  if (load_.attempt != 0) Log(Name() + ": stopped by the user");
  const bool before_its_page = Pending();
  AbandonPassword();
  StopWatching();
  Enter(LoadState::kStoppedBeforeStart);
  if (before_its_page) boundary_pending_ = false;
  last_stop_ = before_its_page ? StopResult::kStoppedBeforeItsPage : StopResult::kStopped;
}

void LoadMachine::StopEngine(const LoadEvent&) {
  if (load_.attempt != 0) Log(Name() + ": stopped by the user");
  AbandonPassword();
  StopWatching();
  StopEngineLoad();
  Emit(DecisionType::kStopEngine);
  last_stop_ = StopResult::kStopped;
}

void LoadMachine::StopWithDocumentInView(const LoadEvent& e) {
  // A document in view whose answer had not come in full stays as far as it came: it is judged
  // now, since it never arrives.
  StopEngine(e);
  Enter(LoadState::kJudging);
  Emit(DecisionType::kReadTitle);
}

void LoadMachine::StopOnItsWay(const LoadEvent& e) {
  // Stopped before its page: the page from before stays, with its channel and its history.
  const bool before_its_page = Pending();
  StopEngine(e);
  Enter(LoadState::kStopped);
  if (!before_its_page) return;
  boundary_pending_ = false;
  last_stop_ = StopResult::kStoppedBeforeItsPage;
}

void LoadMachine::GivePassword(const LoadEvent&) {
  password_serial_ = 0;
  password_pauses_ = false;
  Emit(DecisionType::kAnswerPassword);
  ResumeWatching();
}

void LoadMachine::RefusePassword(const LoadEvent& e) {
  password_serial_ = 0;
  password_pauses_ = false;
  // No password: the channel has failed, now. The engine reports the one cancellation, whether
  // the question's or the stop's.
  DocumentOutcome outcome;
  if (password_certificate_) {
    const bool named =
        e.outcome == LoadOutcome::kPinRefused || e.outcome == LoadOutcome::kTokenLocked;
    outcome.kind = named ? e.outcome : LoadOutcome::kCertificateCancelled;
    Log(Name() + ": failed, " + (named ? OutcomeText(outcome) : "no client certificate given"));
  } else {
    outcome = {LoadOutcome::kSignInCancelled, password_for_proxy_ ? 407 : 401};
    Log(Name() + ": failed, no password given for status " + std::to_string(outcome.http_status));
  }
  Emit(DecisionType::kAnswerPassword);
  StopEngineLoad();
  Emit(DecisionType::kStopEngine);
  EndFailedLoad(load_.address, LoadFailure::kServerError, outcome);
}

void LoadMachine::PassAnswerOn(const LoadEvent&) {
  // A question for a picture or a frame: the answer goes to the engine, the channel's load goes
  // on as it was.
  password_serial_ = 0;
  password_pauses_ = false;
  Emit(DecisionType::kAnswerPassword);
}

// ---- The engine's reports ----

void LoadMachine::RefuseStoppedLoad(const LoadEvent& e) {
  if (e.back_forward) user_acted_ = true;
  ForgetOwnAddressesUpTo(e.text);
  // The engine asks for the load the user stopped: it never starts.
  Enter(LoadState::kStopped);
  Emit(DecisionType::kIgnorePolicy);
}

void LoadMachine::TakeOwnPolicy(const LoadEvent& e) {
  if (e.back_forward) user_acted_ = true;
  ForgetOwnAddressesUpTo(e.text);
  taken_serial_ = load_.serial;
  own_start_expected_ = true;
  if (load_.kind == LoadKind::kReload) load_.spelled = e.text;
  DecidePolicy(e);
}

void LoadMachine::FollowRedirect(const LoadEvent& e) {
  if (e.back_forward) user_acted_ = true;
  ForgetOwnAddressesUpTo(e.text);
  DecidePolicy(e);
}

void LoadMachine::RefuseSupersededLoad(const LoadEvent& e) {
  if (e.back_forward) user_acted_ = true;
  ForgetOwnAddressesUpTo(e.text);
  Emit(DecisionType::kIgnorePolicy);
}

void LoadMachine::HoldPageNavigation(const LoadEvent& e) {
  if (e.back_forward) user_acted_ = true;
  // The page still in view, or its history, would take the place of the channel's load the
  // window waits for, or of the error page on its way: it waits until that has its page.
  Log(Name() + ": the page in view may not navigate while a channel loads");
  Emit(DecisionType::kIgnorePolicy);
}

void LoadMachine::PageNavigates(const LoadEvent& e) {
  if (e.back_forward) user_acted_ = true;  // Alt+Left, or the page's menu
  if (!e.back_forward && !e.reload && HostSeesNavigation(e.text)) {
    // A link, a form or a script of the page: the host sees the target before it is followed.
    Emit(DecisionType::kTranslateUrl);
    out_.back().text = e.text;
  }
  DecidePolicy(e);
}

void LoadMachine::StopLateStart(const LoadEvent&) {
  // The load the user stopped before the engine took it starts after all: it stops now.
  EngineStarts();
  engine_serial_ = load_.serial;
  Enter(LoadState::kStopped);
  StopEngineLoad();
  Emit(DecisionType::kStopEngine);
}

void LoadMachine::OwnStart(const LoadEvent&) {
  // The program's load (or the engine's start of it again, when it was asked twice).
  EngineStarts();
  engine_serial_ = load_.serial;
  const bool first_start = load_.state == LoadState::kAsked;
  if (In(StateBit(LoadState::kAsked) | StateBit(LoadState::kAnswered))) Enter(LoadState::kStarted);
  if (!first_start) return;
  load_.began_ms = now_ms_;
  // A reload is watched only from here: the engine may find nothing to reload.
  if (load_.kind == LoadKind::kReload) {
    load_.wait = SilenceWait::kFullBound;
    WatchAfresh();
  }
  if (load_.watched) WatchBegins();
}

void LoadMachine::BlankStart(const LoadEvent&) {
  EngineStarts();
  engine_serial_ = load_.serial;
  Enter(LoadState::kStarted);
}

void LoadMachine::ErrorPageStarts(const LoadEvent&) {
  // The layer's error page for the failed load (the engine asks no policy for it); whatever
  // the engine starts in its place stands for it too, so the failure is never lost.
  EngineStarts();
  engine_serial_ = load_.serial;
  Enter(LoadState::kErrorPage);
}

void LoadMachine::SupersededStart(const LoadEvent&) {
  EngineStarts();
  engine_serial_ = NewSerial();
}

void LoadMachine::ForwardStarts(const LoadEvent&) {
  // The channel's page forwards itself (a script, a refresh) before anybody typed: still the
  // channel's load, watched by the same bounds, judged by the window once more.
  EngineStarts();
  if (frozen_serial_ != 0) Emit(DecisionType::kFrozenCancel);
  frozen_serial_ = 0;
  AbandonPassword();
  StopWatching();
  Load load;
  load.serial = NewSerial();
  load.kind = load_.kind;
  load.state = LoadState::kStarted;
  load.began_ms = now_ms_;
  load.attempt = load_.attempt;
  load.address = load_.address;
  load.wait = load_.wait;
  load.forward = load_.state == LoadState::kComplete || load_.forward == Forward::kAfterJudged
                     ? Forward::kAfterJudged
                     : Forward::kBeforeJudged;
  load_ = std::move(load);
  engine_serial_ = load_.serial;
  Log(Name() + ": the page forwards itself");
  WatchAfresh();
  WatchBegins();
}

void LoadMachine::PageOwnStarts(const LoadEvent&) {
  // The page's own navigation (its links, forms, scripts, history) takes the place of what was
  // there.
  EngineStarts();
  if (frozen_serial_ != 0) Emit(DecisionType::kFrozenCancel);
  frozen_serial_ = 0;
  AbandonPassword();
  StopWatching();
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

void LoadMachine::NoteDocument(const LoadEvent& e) {
  Emit(DecisionType::kNewDocument);
  if (dialog_serial_ != 0 && dialog_serial_ != engine_serial_) {
    // Its page is replaced: a dialog it left open goes with it.
    dialog_serial_ = 0;
    Emit(DecisionType::kDismissDialog);
  }
  document_.exists = true;
  committed_uri_ = e.text;
  committed_serial_ = engine_serial_;
  engine_uri_ = e.text;
  if (engine_serial_ == load_.serial && load_.watched) WatchData();
}

void LoadMachine::CommitLoad(const LoadEvent& e) {
  NoteDocument(e);
  if (load_.state == LoadState::kWaitingForPassword) AbandonPassword();
  Enter(LoadState::kCommitted);
  own_start_expected_ = false;  // whatever the engine starts now is the page's own
  // Keys and clicks until now went to the page from before: the channel's page has had none.
  if (Ours()) user_acted_ = false;
  if (Ours() && std::exchange(boundary_pending_, false)) Emit(DecisionType::kMarkHistoryBoundary);
  if (load_.main_arrived) Arrive();
}

void LoadMachine::EngineFinished(const LoadEvent&) {
  engine_failed_ = false;
  engine_busy_ = false;
}

void LoadMachine::ErrorPageFinished(const LoadEvent& e) {
  EngineFinished(e);
  owed_cancellations_.clear();  // a finished navigation leaves the engine nothing to cancel
  Emit(DecisionType::kReadTitle);
}

void LoadMachine::DocumentFinished(const LoadEvent& e) {
  FinishAfterDocument(e);
  // The document is in: whatever comes now, it does not end in silence.
  StopWatching();
  Arrive();
}

void LoadMachine::FinishAfterDocument(const LoadEvent& e) {
  EngineFinished(e);
  owed_cancellations_.clear();
}

void LoadMachine::TakeOwedCancellation(const LoadEvent& e) {
  EngineFailed(e);
  const auto owed = std::find_if(owed_cancellations_.begin(), owed_cancellations_.end(),
                                 [&](const std::string& uri) { return uri == e.text; });
  if (owed != owed_cancellations_.end())
    owed_cancellations_.erase(owed);
  else
    owed_cancellations_.erase(
        std::find(owed_cancellations_.begin(), owed_cancellations_.end(), std::string()));
  // The start taken for the program's load may have been that of the load it replaced, which
  // the engine reported late and now cancels: the load's own start may still come, and is the
  // load's too.
  if (Ours() && engine_serial_ == load_.serial &&
      In(kBeforeAnswerStates | StateBit(LoadState::kWaitingForPassword)))
    own_start_expected_ = true;
}

void LoadMachine::EngineFailed(const LoadEvent&) {
  engine_failed_ = true;
  engine_busy_ = false;
}

void LoadMachine::ErrorPageFailed(const LoadEvent& e) {
  EngineFailed(e);
  CompleteLater(load_.ending_title, load_.ending_outcome, false);
}

void LoadMachine::AskAgain(const LoadEvent& e) {
  // That says nothing of the channel: it is asked for once more.
  EngineFailed(e);
  Log(Name() + ": the engine dropped the load with its password question");
  const std::string address = load_.address;
  const SilenceWait wait = load_.wait;
  Supersede();
  StartLoad(LoadKind::kChannel, address, wait);
  load_.asked_again = true;
  Log(Name() + ": " + address + " again");
  AskEngineFor(address, wait, true);
}

void LoadMachine::EndRefusedLoad(const LoadEvent& e) {
  EngineFailed(e);
  AbandonPassword();
  StopWatching();
  EndFailedLoad(e.text, load_.failure, load_.ending_outcome);
}

void LoadMachine::ForwardEnds(const LoadEvent& e) {
  // The page cancelled its own forward (a download the engine turned it into, a stop of its
  // own): the page stays.
  EngineFailed(e);
  AbandonPassword();
  KeepPageAfterForward();
}

void LoadMachine::PageStopsItsLoad(const LoadEvent& e) {
  EngineFailed(e);
  AbandonPassword();
  StopWatching();
  Enter(load_.state == LoadState::kCommitted ? LoadState::kStoppedInView : LoadState::kStopped);
}

void LoadMachine::FailOnItsWay(const LoadEvent& e) {
  // Network, name resolution, TLS and every other failure; and a load of the program's own that
  // the engine cancelled with nobody's asking (seen now and then as a TLS handshake is refused,
  // or as the engine drops a load with its question): it must not end in silence.
  EngineFailed(e);
  AbandonPassword();
  const bool watched = load_.watched;
  StopWatching();
  if (watched)
    Log(Name() + ": network failure after " + Seconds() + " (" +
        (e.failure == EngineFailure::kCancelled ? "cancelled by the engine" : e.detail) + ")");
  const LoadOutcome kind =
      e.failure == EngineFailure::kNetwork ? e.outcome : LoadOutcome::kCannotConnect;
  EndFailedLoad(e.text, LoadFailure::kNetwork, {kind, load_.http_status, load_.certificate});
}

void LoadMachine::NoteCertificate(const LoadEvent& e) {
  load_.certificate = e.certificate;
}

void LoadMachine::DecideAnswerOnly(const LoadEvent& e) {
  Emit(e.flag ? DecisionType::kUsePolicy : DecisionType::kIgnorePolicy);
}

void LoadMachine::AnswerWhileAsking(const LoadEvent&) {
  AbandonPassword();
  ResumeWatching();
}

void LoadMachine::TakeAnswer(const LoadEvent& e) {
  Enter(LoadState::kAnswered);
  if (!load_.watched) return;
  Log(Name() + ": answered with status " + std::to_string(e.status) + " after " + Seconds());
  WatchAnswered();
}

void LoadMachine::RefuseForward(const LoadEvent& e) {
  // The page forwarded itself to a download, or to an address the launcher does not show: it
  // is refused, and the page stays, judged as it is.
  TakeAnswer(e);
  Emit(DecisionType::kIgnorePolicy);
  KeepPageAfterForward();
}

void LoadMachine::RefuseAnswer(const LoadEvent& e) {
  TakeAnswer(e);
  if (Ours()) {
    Log(Name() + ": failed, the answer is no page the window can show");
    Enter(LoadState::kRefused);
    load_.failure = LoadFailure::kNetwork;
    load_.ending_outcome = {LoadOutcome::kNotLoginPage, load_.http_status};
  }
  Emit(DecisionType::kIgnorePolicy);
}

void LoadMachine::HoldShortError(const LoadEvent& e) {
  TakeAnswer(e);
  // The document view is set up from this answer.
  Emit(DecisionType::kSetUpDocumentView);
  load_.http_status = e.status;
  Enter(LoadState::kRefused);
  load_.failure = FailureOfStatus(e.status);
  load_.ending_outcome = {LoadOutcome::kHttpError, load_.http_status};
  Emit(DecisionType::kIgnorePolicy);
  if (Ours() && !draws_error_pages_) {
    // Nothing is drawn for it, so the window learns of the failure now and can go on to the
    // next channel at once, without waiting for the engine to wind the load down.
    StopWatching();
    EndFailedLoad(e.text, load_.failure, load_.ending_outcome);
  }
}

void LoadMachine::AcceptAnswer(const LoadEvent& e) {
  TakeAnswer(e);
  // The document view is set up from this answer.
  Emit(DecisionType::kSetUpDocumentView);
  load_.http_status = e.status;
  // An error answer of unknown length is measured once the body is in.
  if (e.status >= kFirstErrorStatus) load_.measure_body = e.length == 0;
  Emit(DecisionType::kUsePolicy);
}

void LoadMachine::KeepTitle(const LoadEvent& e) {
  document_.title = e.text;
}

void LoadMachine::LoadInFreshProcess(const LoadEvent& e) {
  // The page that did not answer is gone: the load goes to a fresh page process now. Not yet
  // started, it is still watched from the program's first asking; started, the engine asks the
  // server afresh, and the watch starts again.
  ending_frozen_page_ = false;
  ForgetPageProcess(e);
  const std::string address = load_.kind == LoadKind::kReload ? load_.target : load_.address;
  if (load_.kind == LoadKind::kReload) load_.spelled = address;
  if (load_.state != LoadState::kAsked) {
    Enter(LoadState::kAsked);
    taken_serial_ = 0;
    load_.began_ms = now_ms_;
    // What its first answer said is gone with it.
    load_.measure_body = false;
    load_.main_arrived = false;
    load_.http_status = 0;
    load_.certificate = CertificateProblems::kNone;
    StopWatching();
    WatchAfresh();
  }
  Emit(DecisionType::kLoadUri);
  out_.back().text = address;
  boundary_pending_ = true;
}

void LoadMachine::CompleteWithoutErrorPage(const LoadEvent& e) {
  ending_frozen_page_ = false;
  ForgetPageProcess(e);
  AbandonPassword();
  StopWatching();
  CompleteLater(load_.ending_title, load_.ending_outcome, false);
}

void LoadMachine::PageProcessLost(const LoadEvent& e) {
  const bool frozen = std::exchange(ending_frozen_page_, false);
  // The address of what failed: the load waited for, else the document in view.
  const std::string uri = Pending() || committed_uri_.empty() ? load_.address : committed_uri_;
  const bool was_blank = load_.kind == LoadKind::kBlank || IsBlankAddress(uri);
  ForgetPageProcess(e);
  AbandonPassword();
  StopWatching();
  ++page_process_ends_;
  // The failure is news of its own: replies about the load before it are stale.
  const LoadKind kind = load_.kind;
  // Stopped before its page, the page that ended was the one from before: its channel's.
  const bool from_before =
      In(StateBit(LoadState::kStopped) | StateBit(LoadState::kStoppedBeforeStart));
  const std::string address =
      from_before && !channel_of_page_.empty() ? channel_of_page_ : load_.address;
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

void LoadMachine::OnResponsiveness(const LoadEvent& e) {
  unresponsive_ = !e.flag;
  if (frozen_serial_ != 0) Emit(DecisionType::kFrozenCancel);
  frozen_serial_ = 0;
  if (!e.flag) WatchFrozen();
}

void LoadMachine::DialogOpened(const LoadEvent&) {
  // The page waits for its user, which is no freezing: the watch pauses while it is open.
  dialog_serial_ = load_.serial;
  if (frozen_serial_ != 0) Emit(DecisionType::kFrozenCancel);
  frozen_serial_ = 0;
}

void LoadMachine::DialogClosed(const LoadEvent&) {
  if (dialog_serial_ == 0) return;
  dialog_serial_ = 0;
  // Closed, and the engine still says the page does not answer: the bound runs from now.
  if (unresponsive_) WatchFrozen();
}

void LoadMachine::AskOwnQuestion(const LoadEvent& e) {
  password_serial_ = load_.serial;
  password_pauses_ = true;
  password_for_proxy_ = e.flag;
  password_certificate_ = e.client_certificate;
  if (load_.state != LoadState::kWaitingForPassword) {
    // The user's wait is no silence of the server: the watch waits with the user.
    Log(Name() +
        (e.client_certificate ? ": waits for a client certificate after "
                              : ": waits for a password after ") +
        Seconds());
    Enter(LoadState::kWaitingForPassword);
    StopWatching();
  }
  Emit(DecisionType::kAskPassword);
}

void LoadMachine::ReplaceOwnQuestion(const LoadEvent& e) {
  // This question replaces the load's own, which the engine is told to forget: the load is
  // watched again.
  ResumeWatching();
  AskForResource(e);
}

void LoadMachine::AskForResource(const LoadEvent& e) {
  password_serial_ = load_.serial;
  password_pauses_ = false;
  password_for_proxy_ = e.flag;
  password_certificate_ = e.client_certificate;
  Emit(DecisionType::kAskPassword);
}

void LoadMachine::WithdrawOwnQuestion(const LoadEvent& e) {
  // The engine gave the question up while the load goes on: the load is watched again.
  QuestionGone(e);
  ResumeWatching();
  Enter(LoadState::kResumed);
}

void LoadMachine::QuestionGone(const LoadEvent&) {
  password_serial_ = 0;
  password_pauses_ = false;
  Emit(DecisionType::kPasswordEnded);
}

// ---- Replies and verdicts ----

void LoadMachine::NoteArrival(const LoadEvent&) {
  // Before its document is committed the load can still end in silence: it is watched until
  // then.
  load_.main_arrived = true;
}

void LoadMachine::ArriveNow(const LoadEvent&) {
  load_.main_arrived = true;
  Arrive();
}

void LoadMachine::FailShortBody(const LoadEvent&) {
  EndFailedLoad(committed_uri_, FailureOfStatus(load_.http_status),
                {LoadOutcome::kHttpError, load_.http_status});
}

void LoadMachine::ReadTitle(const LoadEvent&) {
  Emit(DecisionType::kReadTitle, load_.serial);
}

void LoadMachine::CompletePage(const LoadEvent& e) {
  Complete(e.text, {LoadOutcome::kShown, load_.http_status}, IsBlankAddress(committed_uri_));
}

void LoadMachine::CompleteErrorPage(const LoadEvent&) {
  // The layer's own page says what failed, even when its page process ended before it was read.
  Complete(load_.ending_title, load_.ending_outcome, false);
}

void LoadMachine::CompleteNow(const LoadEvent&) {
  Complete(load_.ending_title, load_.ending_outcome, load_.ending_blank);
}

void LoadMachine::EndFrozenPage(const LoadEvent&) {
  frozen_serial_ = 0;  // the bound has run out
  EndPageThatDoesNotAnswer(/*its_own=*/true);
}

void LoadMachine::EndSilentFrozenPage(const LoadEvent& e) {
  Log(Name() + ": silent, given up after " + Seconds() + " (" +
      std::string(GiveUpReasonText(e.reason)) + ")");
  // The watch has stopped itself. Its page stopped arriving because it does not answer: a stop
  // would not reach it, and it would go on spinning. It is ended as frozen, and fails as such.
  load_.watched = false;
  EndPageThatDoesNotAnswer(/*its_own=*/true);
}

void LoadMachine::GiveUpSilent(const LoadEvent& e) {
  Log(Name() + ": silent, given up after " + Seconds() + " (" +
      std::string(GiveUpReasonText(e.reason)) + ")");
  // The watch has stopped itself. Stopped like a failed connection: the window sees the
  // layer's error page.
  load_.watched = false;
  StopEngineLoad();
  Emit(DecisionType::kStopEngine);
  EndFailedLoad(load_.address, LoadFailure::kNetwork, {LoadOutcome::kNoAnswer, load_.http_status});
}

void LoadMachine::NoteProgress(const LoadEvent&) {
  // Before its document is committed the engine's progress is the load's own answer; after, it
  // counts the page's pictures and scripts too, and only the page's own size counts.
  if (load_.watched) WatchData();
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
    if (load_.watched) WatchData();
  }
}

void LoadMachine::EndPageFromBefore(const LoadEvent&) {
  if (!Ending()) EndPageThatDoesNotAnswer(/*its_own=*/true);
}

void LoadMachine::ClearWay(const LoadEvent&) {
  if (!Ending()) EndPageThatDoesNotAnswer(/*its_own=*/false);
}

void LoadMachine::StartFrozenWatch(const LoadEvent&) {
  // The load's own page stopped answering on its way: as when the engine says so, it is given
  // the bound to answer again.
  unresponsive_ = true;
  WatchFrozen();
}

void LoadMachine::NoteUserInput(const LoadEvent&) {
  user_acted_ = true;
}

}  // namespace cobalune
