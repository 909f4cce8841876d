// The life of the top-level loads in the browser's view, as one machine: the program's own loads
// (a channel, a reload, the blank page behind the error panel), the error pages that stand for
// the failed ones, and the page's own navigations. The engine layer turns the engine's signals,
// the program's calls and the watches' verdicts into events, and does what the decisions say;
// it keeps nothing of a load's life itself. Free of GTK and of any clock: every event brings its
// time, every decision names the load it is about.
//
// Every load has a serial. An event about a load that is no longer the current one (superseded
// by a newer one, given up, stopped) changes nothing. Every load of the program's own ends in
// exactly one completed document the window can judge: its page, or the layer's error page, or
// a document without a page when none can be drawn; never in silence.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "BrowserComponent.h"
#include "ChannelOutcome.h"
#include "FailureTitles.h"
#include "SilenceRule.h"

namespace cobalune {

using LoadSerial = uint64_t;  // 0: no load

enum class LoadKind {
  kChannel,  // the program loads a channel's address (Navigate)
  kReload,   // the program reloads the page in view (F5)
  kBlank,    // the blank page the program loads behind the error panel
  kPageOwn,  // a link, a form, a script or the history of the page in view
};

enum class LoadState {
  kIdle,                // nothing loaded yet
  kAsked,               // the program asked for it; the engine has not started it
  kStarted,             // the engine started it; no answer yet
  kWaitingForPassword,  // its server or proxy asks for a password: the user answers
  // The engine gave its password question up and goes on with the load, watched afresh; should
  // it drop the load now, that says nothing of the channel.
  kResumed,
  kAnswered,   // its answer's headers are in
  kRefused,    // its answer was refused, or a short one held back: the engine's end of it follows
  kCommitted,  // its document is in view; its own answer is still arriving
  kJudging,    // its document is in: the layer reads its title or its body's size
  kFailing,    // it failed: the layer's error page is asked for
  kErrorPage,  // the layer's error page is on its way, then read
  kEnding,     // it failed and nothing is drawn: its document completes from the main loop
  kComplete,   // its document completed and the window judged it
  kStopped,    // stopped before its document: the page from before stays
  kStoppedInView,  // the page stopped its own load with its document in view, as far as it came
  // The user stopped it before the engine took it: the engine may still ask for it, or start
  // it, and is refused or stopped then.
  kStoppedBeforeStart,
};

// How the engine ended a load.
enum class EngineFailure {
  kCancelled,  // stopped: by the program, by a newer navigation, or by the engine itself
  kPolicy,     // the layer refused it (an address or an answer it does not show)
  kNetwork,    // the network, the name, TLS and everything else
};

enum class EventType {
  // The program's calls.
  kNavigate,   // text: the address; wait; flag: the engine can load it (IsLoadableAddress)
  kLoadAsked,  // serial: the Navigate's load; text: its address, then as the engine spells it
  kReload,     //
  kStop,       // flag: the engine is loading (webkit_web_view_is_loading)
  // flag: confirmed; outcome: a certificate's question cancelled, what the channel's line says
  kPasswordAnswered,
  // The engine's reports about the load it runs now.
  kNavigationPolicy,   // text: the target; reload, back_forward, redirect: its kind
  kStarted,            //
  kCommitted,          // text: the document's address
  kFinished,           //
  kFailed,             // failure; outcome: what the window is told of a network failure; text: uri
  kCertificate,        // certificate: what was wrong with the server's certificate
  kResponse,           // status; flag: a page the window can show; length: its Content-Length
  kTitleChanged,       // text: the document's title now
  kPageProcessEnded,   // flag: the program ended it
  kResponsiveness,     // flag: the engine says the page's process answers
  kScriptDialog,       // flag: the page opened an alert, a confirm or a prompt; else it is gone
  kPasswordAsked,      // flag: for a proxy; client_certificate: a certificate or its PIN is asked
  kPasswordWithdrawn,  // the engine gave the password question up
  // Replies and verdicts, each about the load it was asked for (serial).
  kMainResourceArrived,  // the main resource of serial's load arrived in full
  kBodyMeasured,         // length: the size of the body of serial's error answer
  kTitleRead,            // text: the title (the engine's own idea of it without an answer)
  kCompleteNow,          // the main loop came round for serial's document without a page
  kSilent,               // serial's load is to be given up as silent (reason)
  kFrozen,               // the engine has said for the whole bound that serial's page is frozen
  kProgress,             // the engine's progress of serial's load moved (any of its resources)
  // The page in view answered the question asked on behalf of serial's load; length: the size
  // of its document so far.
  kPageAnswered,
  kPageSilent,  // the page in view has not answered that question for the bound
  kUserInput,   // the user pressed a key or a button in the page
};

struct LoadEvent {
  EventType type = EventType::kStarted;
  LoadSerial serial = 0;
  int64_t now_ms = 0;  // a monotonic clock, for the log's durations
  std::string text;
  std::string detail;  // kFailed: the engine's words; kPageProcessEnded: how it ended
  bool flag = false;
  SilenceWait wait = SilenceWait::kFullBound;
  bool reload = false, back_forward = false, redirect = false;
  bool client_certificate = false;
  EngineFailure failure = EngineFailure::kNetwork;
  LoadOutcome outcome = LoadOutcome::kCannotConnect;
  CertificateProblems certificate = CertificateProblems::kNone;
  int status = 0;
  uint64_t length = 0;
  GiveUpReason reason = GiveUpReason::kNoAnswer;
};

enum class DecisionType {
  kLoadUri,              // text
  kReloadPage,           //
  kStopEngine,           //
  kUsePolicy,            // the navigation asked about may start
  kIgnorePolicy,         // it may not
  kTranslateUrl,         // text: the host sees the target before it is followed
  kSetUpDocumentView,    // the host's flags, before the engine creates the document
  kMarkHistoryBoundary,  // history reaches back to the document just committed
  kNewDocument,          // a document was committed in place of the one before
  kShowErrorPage,        // text: the failed address; failure
  kCompleteLater,        // serial: come back with kCompleteNow from the main loop
  kMeasureBody,          // serial: read the main resource's body, come back with kBodyMeasured
  kReadTitle,            // serial: read the document's title, come back with kTitleRead
  kDocumentComplete,     // tell the window (IBrowserEvents::DocumentComplete)
  kWatchStart,           // serial; wait: watch the load for silence, from the program's call
  kWatchBegan,           // the engine started the watched load
  kWatchAnswered,        // its headers arrived
  kWatchData,            // bytes arrived
  kWatchStop,            // it is watched no more (or waits for the user)
  kFrozenWatch,          // serial: the engine says the page is frozen; come back after the bound
  kFrozenCancel,         // it answers again, or its load is gone
  kEndPageProcess,       // the page is frozen: its process is ended
  kDismissDialog,        // the page's script dialog goes with its page
  kProbePage,            // serial: ask the page in view whether it answers, until kProbeStop
  kProbeStop,            //
  kAskPassword,          // show the password question to the user
  kAnswerPassword,       // give the user's answer to the engine
  kAbandonPassword,      // the question went with its load: cancel it, take the prompt away
  kPasswordEnded,        // take the prompt away (IBrowserEvents::AuthenticationEnded)
  kLog,                  // text
};

struct Decision {
  DecisionType type = DecisionType::kLog;
  LoadSerial serial = 0;
  std::string text;
  SilenceWait wait = SilenceWait::kFullBound;
  LoadFailure failure = LoadFailure::kNetwork;
  friend bool operator==(const Decision&, const Decision&) = default;
};

// What the window reads of the document in view.
struct DocumentFacts {
  bool exists = false;  // false until the first document
  std::string title;    // as it was when the document completed, kept current since
  bool blank = false;   // a blank page, which shows nothing
  DocumentOutcome outcome;
  // Where a channel's page the window had judged forwarded itself, nobody having typed: the
  // same channel's load goes on.
  bool forwarded = false;
};

// A set of states, for the machine's table.
using LoadStates = uint32_t;
constexpr LoadStates StateBit(LoadState state) {
  return 1u << static_cast<unsigned>(state);
}

class LoadMachine {
 public:
  // draws_error_pages: whether a failure of the program's own load shows the layer's error page;
  // without, that load completes without a page at once (the window hides the page anyway).
  explicit LoadMachine(bool draws_error_pages = true) : draws_error_pages_(draws_error_pages) {}

  // Handles one event; the decisions are in the order they are to be carried out.
  std::vector<Decision> Handle(const LoadEvent& event);

  // The load the window waits for or looks at.
  LoadSerial Current() const { return load_.serial; }
  LoadState State() const { return load_.state; }
  LoadKind Kind() const { return load_.kind; }
  // The load the engine runs now, as far as its reports go: the serial its signals are about.
  // A load the program has superseded keeps a serial of its own that is never current again.
  LoadSerial EngineLoad() const { return engine_serial_; }
  // A load of a channel's, or a reload, waits for its page: the page in view may not go
  // anywhere meanwhile.
  bool ChannelLoadPending() const;
  // A load of a channel's, or a reload, whose document the window waits for: from the program's
  // call until the document (its page, or its failure) completes, unless the user stopped it
  // before the engine took it.
  bool WindowWaits() const;
  // What StopLoading reports of the last kStop.
  StopResult LastStop() const { return last_stop_; }
  // The address of the channel whose load is watched for silence, as the program gave it.
  const std::string& WatchedAddress() const { return load_.address; }
  const DocumentFacts& Document() const { return document_; }
  // The current load waits for the user's password (and so is not watched for silence).
  bool WaitsForPassword() const { return load_.state == LoadState::kWaitingForPassword; }
  // The load the page in view is asked about (0: none), whether it answers.
  LoadSerial Probed() const { return probe_serial_; }
  void SetDrawsErrorPages(bool draws) { draws_error_pages_ = draws; }
  // The current load is watched for silence.
  bool Watched() const { return load_.watched; }
  // What the silence watch judges the watched load by, now: since when it waits, whether it has
  // answered, since when no bytes of it came. The other channels' word is the watch's.
  LoadSilence Silence(int64_t now_ms) const;
  // The current load is a forward of a channel's page the window had judged: should it go
  // nowhere, that page stays, judged once.
  bool ForwardsAJudgedPage() const { return load_.forward == Forward::kAfterJudged; }
  // The current load's number in the log ("load N"); 0 for a page's own navigation.
  unsigned Attempt() const { return load_.attempt; }
  // The row of the table that answered the last event, as "state + event: what" (for the trace
  // and the tests); and whether its action ended in a state the row names.
  const char* LastRow() const { return last_row_; }
  bool LastRowHeld() const { return last_row_held_; }

  // One row of the table: in one of the states `from`, the event, when the guard holds (none:
  // always), the action runs and leaves the load in one of the states `next` (none: the state it
  // was in). The first row that matches answers the event; `again` hands the event on to the
  // table once more, in the state the action left.
  struct Row {
    LoadStates from;
    EventType event;
    bool (LoadMachine::*guard)(const LoadEvent&) const;
    void (LoadMachine::*action)(const LoadEvent&);
    LoadStates next;
    const char* what;
    bool again = false;
  };
  static const Row kRows[];
  static const size_t kRowCount;

 private:
  // How a load of the program's continues the page the channel's load brought, which forwarded
  // itself: before or after the window judged that page.
  enum class Forward { kNone, kBeforeJudged, kAfterJudged };

  struct Load {
    LoadSerial serial = 0;
    unsigned attempt = 0;  // numbers the program's loads in the log
    LoadKind kind = LoadKind::kPageOwn;
    LoadState state = LoadState::kIdle;
    SilenceWait wait = SilenceWait::kFullBound;
    std::string address;  // the channel's address, as the program gave it
    std::string spelled;  // the address as the engine spells it in its policy question
    std::string target;   // a reload's: the address of the page it reloads
    // What the load is, fixed when it is made: a channel's address asked for once more after the
    // engine dropped it with its password question; a forward of the channel's page.
    bool asked_again = false;
    Forward forward = Forward::kNone;
    // The silence watch runs for it: since the program asked for it, or since the engine
    // started it (watch_began), until its headers (watch_answered); its last bytes then.
    bool watched = false;
    bool watch_began = false;
    bool watch_answered = false;
    int64_t watch_from_ms = 0;
    int64_t last_data_ms = 0;
    // What its answer said: the main resource arrived before its document was committed; an
    // error answer of unknown length, to be measured; the status; the certificate.
    bool main_arrived = false;
    bool measure_body = false;
    int http_status = 0;
    CertificateProblems certificate = CertificateProblems::kNone;
    int64_t began_ms = 0;
    // The failure decided: the failure, title and outcome its document completes with.
    LoadFailure failure = LoadFailure::kNetwork;
    std::string ending_title;
    DocumentOutcome ending_outcome;
    bool ending_blank = false;
    uint64_t document_length = 0;  // its document's size, as the page last told it
  };

  using Guard = bool (LoadMachine::*)(const LoadEvent&) const;
  const Row* Match(const LoadEvent& e) const;
  void Enter(LoadState state) { load_.state = state; }
  bool In(LoadStates states) const { return states & StateBit(load_.state); }

  bool Pending() const { return ChannelLoadPending(); }
  // The page in view is what the window shows for the current load: its freezing is that load's.
  bool PageInViewStandsForTheLoad() const;
  bool Ours() const { return load_.kind != LoadKind::kPageOwn; }
  bool ChannelOrReload() const {
    return load_.kind == LoadKind::kChannel || load_.kind == LoadKind::kReload;
  }
  LoadSerial NewSerial() { return ++next_serial_; }
  void Emit(DecisionType type, LoadSerial serial = 0);
  void Log(const std::string& text);
  std::string Name() const;     // "load N" in the log
  std::string Seconds() const;  // since the load began, for the log
  void Supersede();             // a newer load takes the place of the current one
  void StartLoad(LoadKind kind, const std::string& address, SilenceWait wait);
  // The engine stops the load it runs, by the program's doing: the cancellation it reports for
  // that address is owed.
  void StopEngineLoad();
  void StopWatching();
  void WatchAfresh();  // the watch runs for the current load from now
  void WatchBegins();  // the engine started it: every count starts again, unless it answered
  void WatchAnswered();
  void WatchData();  // bytes of it arrived
  void Arrive();     // the document is in view and its answer in full
  void ShowErrorPage(const std::string& uri, LoadFailure failure, DocumentOutcome outcome);
  void EndFailedLoad(const std::string& uri, LoadFailure failure, DocumentOutcome outcome);
  void CompleteLater(std::string title, DocumentOutcome outcome, bool blank);
  void Complete(std::string title, DocumentOutcome outcome, bool blank);
  void AbandonPassword();
  // A forward of the channel's page went nowhere (refused, or cancelled by the page): the page
  // in view stays, judged as it is.
  void KeepPageAfterForward();
  void ResumeWatching();  // after the user's wait for a password
  // Asks the engine for the load's address, watched for silence unless watch is false.
  void AskEngineFor(const std::string& address, SilenceWait wait, bool watch);
  // Ends the page's process: the load's own page that does not answer (the load fails as
  // frozen), or a page in the way of the load (which goes to a fresh process).
  void EndPageThatDoesNotAnswer(bool its_own);
  void WatchFrozen();
  // The program's load is on its way and the page in view may be the engine's to replace.
  bool InFlight() const;
  // Asks the page in view about the current load while that is on its way, and stops asking
  // once it is not; decided after every event, from the state.
  void UpdateProbe();
  // What every policy question, start, commit and end of a page process tells of the engine.
  void ForgetOwnAddressesUpTo(const std::string& address);
  void DecidePolicy(const LoadEvent& e);
  void EngineStarts();
  void ForgetPageProcess(const LoadEvent& e);

  // Guards.
  bool IsOurs(const LoadEvent&) const { return Ours(); }
  bool NotRunning(const LoadEvent& e) const;
  bool PolicyIsTheLoads(const LoadEvent& e) const;
  bool PolicyIsTheStoppedLoads(const LoadEvent& e) const;
  bool PolicyIsARedirect(const LoadEvent& e) const { return e.redirect; }
  bool PolicyIsASupersededLoads(const LoadEvent& e) const;
  bool PageMayNotNavigate(const LoadEvent& e) const;
  bool OwnStartExpected(const LoadEvent&) const { return own_start_expected_; }
  bool OwnStartOfChannel(const LoadEvent&) const;
  bool BlankStarts(const LoadEvent&) const { return load_.kind == LoadKind::kBlank; }
  bool StartOfSupersededLoad(const LoadEvent&) const;
  bool PageForwards(const LoadEvent&) const;
  bool EngineRunsTheLoad(const LoadEvent&) const { return engine_serial_ == load_.serial; }
  bool FinishOfTheLoad(const LoadEvent&) const;
  bool CancellationOwed(const LoadEvent& e) const;
  bool PolicyStopNotAsked(const LoadEvent& e) const;
  bool EngineRunsAnother(const LoadEvent&) const { return engine_serial_ != load_.serial; }
  bool Cancelled(const LoadEvent& e) const { return e.failure == EngineFailure::kCancelled; }
  bool DroppedWithItsQuestion(const LoadEvent& e) const;
  bool ForwardCancelled(const LoadEvent& e) const;
  bool PageOwnCancelled(const LoadEvent& e) const;
  bool AnswerNotTheLoads(const LoadEvent& e) const;
  bool ForwardRefused(const LoadEvent& e) const;
  bool AnswerRefused(const LoadEvent& e) const { return !e.flag; }
  bool ShortErrorAnswer(const LoadEvent& e) const;
  bool TitleOfCompletedDocument(const LoadEvent&) const;
  bool WayCleared(const LoadEvent&) const;
  bool ErrorPageCouldNotLoad(const LoadEvent&) const;
  bool NoQuestion(const LoadEvent&) const { return password_serial_ == 0; }
  bool QuestionPausesLoad(const LoadEvent&) const;
  bool OwnPasswordGiven(const LoadEvent& e) const;
  bool OwnPasswordRefused(const LoadEvent& e) const;
  bool OwnQuestion(const LoadEvent&) const;
  bool DialogOpens(const LoadEvent& e) const { return e.flag; }
  bool BodyIsShort(const LoadEvent& e) const;
  bool NotWatched(const LoadEvent&) const { return !load_.watched; }
  bool FrozenPageSilent(const LoadEvent&) const;
  bool FrozenBoundRanOut(const LoadEvent& e) const;
  bool NotAskedOrWaitsForUser(const LoadEvent&) const;
  bool PageInTheWay(const LoadEvent&) const;
  bool OwnPageSilent(const LoadEvent&) const;
  bool HasDocument(const LoadEvent&) const { return !committed_uri_.empty(); }

  // Actions.
  void Nothing(const LoadEvent&) {}
  void OnNavigate(const LoadEvent& e);
  void NoteSpelling(const LoadEvent& e);
  void OnReload(const LoadEvent& e);
  void StopBeforeStart(const LoadEvent& e);
  void StopWithDocumentInView(const LoadEvent& e);
  void StopOnItsWay(const LoadEvent& e);
  void StopEngine(const LoadEvent& e);
  void GivePassword(const LoadEvent& e);
  void RefusePassword(const LoadEvent& e);
  void PassAnswerOn(const LoadEvent& e);
  void RefuseStoppedLoad(const LoadEvent& e);
  void TakeOwnPolicy(const LoadEvent& e);
  void FollowRedirect(const LoadEvent& e);
  void RefuseSupersededLoad(const LoadEvent& e);
  void HoldPageNavigation(const LoadEvent& e);
  void PageNavigates(const LoadEvent& e);
  void StopLateStart(const LoadEvent& e);
  void OwnStart(const LoadEvent& e);
  void BlankStart(const LoadEvent& e);
  void ErrorPageStarts(const LoadEvent& e);
  void SupersededStart(const LoadEvent& e);
  void ForwardStarts(const LoadEvent& e);
  void PageOwnStarts(const LoadEvent& e);
  void CommitLoad(const LoadEvent& e);
  void NoteDocument(const LoadEvent& e);
  void EngineFinished(const LoadEvent& e);
  void ErrorPageFinished(const LoadEvent& e);
  void DocumentFinished(const LoadEvent& e);
  void FinishAfterDocument(const LoadEvent& e);
  void TakeOwedCancellation(const LoadEvent& e);
  void EngineFailed(const LoadEvent& e);
  void ErrorPageFailed(const LoadEvent& e);
  void AskAgain(const LoadEvent& e);
  void EndRefusedLoad(const LoadEvent& e);
  void ForwardEnds(const LoadEvent& e);
  void PageStopsItsLoad(const LoadEvent& e);
  void FailOnItsWay(const LoadEvent& e);
  void NoteCertificate(const LoadEvent& e);
  void DecideAnswerOnly(const LoadEvent& e);
  void TakeAnswer(const LoadEvent& e);  // its headers are in
  void AnswerWhileAsking(const LoadEvent& e);
  void RefuseForward(const LoadEvent& e);
  void RefuseAnswer(const LoadEvent& e);
  void HoldShortError(const LoadEvent& e);
  void AcceptAnswer(const LoadEvent& e);
  void KeepTitle(const LoadEvent& e);
  void LoadInFreshProcess(const LoadEvent& e);
  void CompleteWithoutErrorPage(const LoadEvent& e);
  void PageProcessLost(const LoadEvent& e);
  void OnResponsiveness(const LoadEvent& e);
  void DialogOpened(const LoadEvent& e);
  void DialogClosed(const LoadEvent& e);
  void AskOwnQuestion(const LoadEvent& e);
  void ReplaceOwnQuestion(const LoadEvent& e);
  void AskForResource(const LoadEvent& e);
  void WithdrawOwnQuestion(const LoadEvent& e);
  void QuestionGone(const LoadEvent& e);
  void NoteArrival(const LoadEvent& e);
  void ArriveNow(const LoadEvent& e);
  void FailShortBody(const LoadEvent& e);
  void ReadTitle(const LoadEvent& e);
  void CompletePage(const LoadEvent& e);
  void CompleteErrorPage(const LoadEvent& e);
  void CompleteNow(const LoadEvent& e);
  void EndFrozenPage(const LoadEvent& e);
  void EndSilentFrozenPage(const LoadEvent& e);
  void GiveUpSilent(const LoadEvent& e);
  void NoteProgress(const LoadEvent& e);
  void OnPageAnswered(const LoadEvent& e);
  void ClearWay(const LoadEvent& e);
  void EndPageFromBefore(const LoadEvent& e);
  void StartFrozenWatch(const LoadEvent& e);
  void NoteUserInput(const LoadEvent& e);

  bool draws_error_pages_;
  Load load_;
  LoadSerial next_serial_ = 0;
  unsigned next_attempt_ = 0;
  int64_t now_ms_ = 0;
  std::vector<Decision> out_;
  StopResult last_stop_ = StopResult::kNothing;
  const char* last_row_ = "";
  bool last_row_held_ = true;

  // The engine's side.
  LoadSerial engine_serial_ = 0;  // the load its reports are about
  std::string engine_uri_;        // the address of the load it runs, as it spells it
  bool engine_busy_ = false;      // it runs a load that has neither finished nor failed
  bool engine_failed_ = false;    // the load it runs failed: its "finished" is no document
  // The load of the program's that the engine took (its policy question was answered), not yet
  // reported started.
  LoadSerial taken_serial_ = 0;
  // The addresses of loads the program stopped (a newer load, a stop, a give-up) whose
  // cancellation the engine has not reported yet: a cancellation of another address is the
  // engine's own, a failure. Empty: the address was not known, any cancellation matches.
  std::deque<std::string> owed_cancellations_;
  // Addresses of the program's recent loads: their policy questions are not the page's.
  std::deque<std::string> own_addresses_;
  bool boundary_pending_ = false;  // history reaches back to the next own document committed
  // The engine was allowed to start the current load of the program's: its next start is that.
  bool own_start_expected_ = false;
  // The channel whose page (or a page reached from it) is in view, for the reload's log.
  std::string channel_of_page_;

  // The document in view.
  DocumentFacts document_;
  std::string committed_uri_;
  LoadSerial committed_serial_ = 0;
  LoadSerial completed_serial_ = 0;

  // The page's process.
  bool page_process_gone_ = false;    // it ended and no load started since
  int page_process_ends_ = 0;         // since the program's last load
  bool ending_frozen_page_ = false;   // the program ends it: it does not answer
  bool failed_without_page_ = false;  // a failed load of the program's drew nothing
  bool unresponsive_ = false;         // the engine's last report
  LoadSerial frozen_serial_ = 0;      // the load the engine's report began under
  // The page waits for its user in a script dialog, opened under this load (0: none open).
  LoadSerial dialog_serial_ = 0;
  // The page in view is asked whether it answers on behalf of this load (0: not asked), since
  // this document was committed.
  LoadSerial probe_serial_ = 0;
  LoadSerial probe_document_ = 0;
  // The page in view did not answer while the program's load waited for the engine: the
  // program ends its process, and the load goes to a fresh one.
  bool clearing_way_ = false;
  // The user pressed a key or a button in the page since the program's last load: a navigation
  // the page starts then is the user's, not a forward of the channel's page.
  bool user_acted_ = false;
  LoadSerial ending_serial_ = 0;  // the load current as the program decided to end it
  // The program is ending the page's process: a load asked for meanwhile waits for its end.
  bool Ending() const { return clearing_way_ || ending_frozen_page_; }

  // The password question open, the load it was asked under, and whether it is that load's own.
  LoadSerial password_serial_ = 0;
  bool password_pauses_ = false;
  bool password_for_proxy_ = false;
  bool password_certificate_ = false;  // a client certificate or its PIN
};

// Names for the table tests and the log.
const char* LoadStateName(LoadState state);
const char* EventTypeName(EventType type);
const char* DecisionTypeName(DecisionType type);

}  // namespace cobalune
