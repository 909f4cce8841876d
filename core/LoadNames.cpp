// The names of the load machine's states, events and decisions, for its tables and the trace.
#include "LoadMachine.h"

namespace cobalune {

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
    case LoadState::kResumed:
      return "resumed";
    case LoadState::kAnswered:
      return "answered";
    case LoadState::kRefused:
      return "refused";
    case LoadState::kCommitted:
      return "committed";
    case LoadState::kJudging:
      return "judging";
    case LoadState::kFailing:
      return "failing";
    case LoadState::kErrorPage:
      return "error-page";
    case LoadState::kEnding:
      return "ending";
    case LoadState::kComplete:
      return "complete";
    case LoadState::kStopped:
      return "stopped";
    case LoadState::kStoppedInView:
      return "stopped-in-view";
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
