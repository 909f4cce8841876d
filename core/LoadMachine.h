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
  kAnswered,            // its answer's headers are in
  kCommitted,           // its document is in view; its own answer is still arriving
  kJudging,             // its document is in: the layer reads its title or its body's size
  kFailing,             // it failed: the layer's error page is on its way
  kEnding,              // it failed and nothing is drawn: its document completes from the main loop
  kComplete,            // its document completed and the window judged it
  kStopped,             // the user stopped it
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
  kPasswordAnswered,  // flag: confirmed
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
  kPasswordAsked,      // flag: for a proxy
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
  // The failed load's error page has started in the engine.
  bool ErrorPageStarted() const { return load_.error_page_started; }
  // The current load is watched for silence.
  bool Watched() const { return load_.watched; }
  // The current load's number in the log ("load N"); 0 for a page's own navigation.
  unsigned Attempt() const { return load_.attempt; }

 private:
  struct Load {
    LoadSerial serial = 0;
    unsigned attempt = 0;  // numbers the program's loads in the log
    LoadKind kind = LoadKind::kPageOwn;
    LoadState state = LoadState::kIdle;
    SilenceWait wait = SilenceWait::kFullBound;
    std::string address;  // the channel's address, as the program gave it
    std::string spelled;  // the address as the engine spells it in its policy question
    std::string target;   // a reload's: the address of the page it reloads
    bool policy_seen = false;
    // The engine withdrew the load's own password question before any answer.
    bool question_withdrawn = false;
    // The load asks again for a channel whose load the engine dropped with its question.
    bool asked_again = false;
    bool watched = false;  // the silence watch runs for it
    bool committed = false;
    bool main_arrived = false;
    bool measure_body = false;
    bool refused_answer = false;
    std::optional<LoadFailure> held;  // a short HTTP error answer, held back for the error page
    int http_status = 0;
    CertificateProblems certificate = CertificateProblems::kNone;
    int64_t began_ms = 0;
    // The failure on its way: the title and outcome its document completes with.
    std::string ending_title;
    DocumentOutcome ending_outcome;
    bool ending_blank = false;
    bool error_page_started = false;
    uint64_t document_length = 0;  // its document's size, as the page last told it
    // The channel's page forwarded itself here (continues), after the window had judged it
    // (forwarded).
    bool continues = false;
    bool forwarded = false;
  };

  bool Pending() const { return ChannelLoadPending(); }
  // The document in view is the current load's own, committed: its freezing is that load's.
  bool PageInViewIsTheLoads() const;
  bool Ours() const { return load_.kind != LoadKind::kPageOwn; }
  LoadSerial NewSerial() { return ++next_serial_; }
  void Emit(DecisionType type, LoadSerial serial = 0);
  void Log(const std::string& text);
  std::string Name() const;     // "load N" in the log
  std::string Seconds() const;  // since the load began, for the log
  void Supersede();             // a newer load takes the place of the current one
  void StartLoad(LoadKind kind, const std::string& address, SilenceWait wait);
  void StopEngineLoad();  // the engine stops its load: its cancellation is owed
  void StopWatching();
  void Arrive();  // the document is in view and its answer in full
  void ShowErrorPage(const std::string& uri, LoadFailure failure, DocumentOutcome outcome);
  void EndFailedLoad(const std::string& uri, LoadFailure failure, DocumentOutcome outcome);
  void CompleteLater(std::string title, DocumentOutcome outcome, bool blank);
  void Complete(std::string title, DocumentOutcome outcome, bool blank);
  void AbandonPassword();
  // A forward of the channel's page went nowhere (refused, or cancelled by the page): the page
  // in view stays, judged as it is.
  void KeepPageAfterForward();
  void ResumeWatching();  // after the user's wait for a password

  void OnNavigate(const LoadEvent& e);
  void OnReload();
  // Asks the engine for the load's address, watched for silence unless watch is false.
  void AskEngineFor(const std::string& address, SilenceWait wait, bool watch);
  // A channel's load the engine dropped with its password question, asked for once more.
  void AskAgain();
  void OnStop(const LoadEvent& e);
  void OnPasswordAnswered(const LoadEvent& e);
  void OnPolicy(const LoadEvent& e);
  void OnStarted();
  void OnCommitted(const LoadEvent& e);
  void OnFinished();
  void OnFailed(const LoadEvent& e);
  void OnResponse(const LoadEvent& e);
  void OnPageProcessEnded(const LoadEvent& e);
  void OnResponsiveness(const LoadEvent& e);
  void OnScriptDialog(const LoadEvent& e);
  void WatchFrozen();
  void OnPasswordAsked(const LoadEvent& e);
  void OnPasswordWithdrawn();
  void OnTitleRead(const LoadEvent& e);
  void OnSilent(const LoadEvent& e);
  void OnProgress();
  void OnPageAnswered(const LoadEvent& e);
  void OnPageSilent();
  // Ends the page's process: the load's own page that does not answer (the load fails as
  // frozen), or a page in the way of the load (which goes to a fresh process).
  void EndPageThatDoesNotAnswer(bool its_own);
  // The program's load is on its way and the page in view may be the engine's to replace.
  bool InFlight() const;
  // Asks the page in view about the current load while that is on its way, and stops asking
  // once it is not; decided after every event, from the state.
  void UpdateProbe();

  bool draws_error_pages_;
  Load load_;
  LoadSerial next_serial_ = 0;
  unsigned next_attempt_ = 0;
  int64_t now_ms_ = 0;
  std::vector<Decision> out_;
  StopResult last_stop_ = StopResult::kNothing;

  // The engine's side.
  LoadSerial engine_serial_ = 0;  // the load its reports are about
  bool engine_busy_ = false;      // it runs a load that has neither finished nor failed
  bool engine_failed_ = false;    // the load it runs failed: its "finished" is no document
  // Cancellations the program caused (a newer load, a stop, a give-up) that the engine has not
  // reported yet: a cancellation the program did not cause is the engine's own, a failure.
  int owed_cancellations_ = 0;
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
};

// Names for the table tests and the log.
const char* LoadStateName(LoadState state);
const char* EventTypeName(EventType type);
const char* DecisionTypeName(DecisionType type);

}  // namespace cobalune
