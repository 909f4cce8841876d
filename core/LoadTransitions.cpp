// The load machine's table: for every event, the rows that answer it, first match first. Each
// row names the states it answers in, the guard that picks it among them, the action and the
// states the action leaves the load in. The last row of every event answers it in every state,
// so no (state, event) pair goes unanswered.
#include "LoadMachine.h"

namespace cobalune {
namespace {

using S = LoadState;
using E = EventType;
using M = LoadMachine;

template <typename... T>
constexpr LoadStates Of(T... states) {
  return (StateBit(states) | ...);
}

constexpr LoadStates kAny = ~LoadStates{0};
constexpr LoadStates kSame = 0;  // the action leaves the load in the state it was in
// The engine runs the load, before its document is in view.
constexpr LoadStates kOnItsWay = Of(S::kStarted, S::kWaitingForPassword, S::kResumed, S::kAnswered);
constexpr LoadStates kBeforeCommit = kOnItsWay | StateBit(S::kAsked);
// Before its answer's headers.
constexpr LoadStates kBeforeAnswer = Of(S::kStarted, S::kResumed);
// A failure decided goes to its error page, or completes without one.
constexpr LoadStates kFailure = Of(S::kFailing, S::kEnding);
constexpr LoadStates kErrorPages = Of(S::kFailing, S::kErrorPage);

}  // namespace

// clang-format off
const LoadMachine::Row LoadMachine::kRows[] = {
    // The program's calls.
    {kAny, E::kNavigate, nullptr, &M::OnNavigate, StateBit(S::kAsked) | kFailure,
     "a channel's load (or the blank page) takes the place of the current one"},
    {kAny, E::kLoadAsked, nullptr, &M::NoteSpelling, kSame,
     "the engine's spelling of the address asked for"},
    {kAny, E::kReload, &M::HasDocument, &M::OnReload, Of(S::kAsked, S::kEnding),
     "a reload of the page in view takes the place of the current load"},
    {kAny, E::kReload, nullptr, &M::Nothing, kSame, "nothing in view to reload"},

    {Of(S::kStoppedBeforeStart) | kErrorPages | Of(S::kEnding, S::kRefused), E::kStop, nullptr,
     &M::Nothing, kSame, "stopped already, or its failure is decided: Escape takes nothing back"},
    {Of(S::kAsked), E::kStop, &M::IsOurs, &M::StopBeforeStart, Of(S::kStoppedBeforeStart),
     "stopped before the engine took it: refused or stopped when the engine comes to it"},
    {kAny, E::kStop, &M::NotRunning, &M::Nothing, kSame, "the engine loads nothing to stop"},
    {Of(S::kCommitted), E::kStop, nullptr, &M::StopWithDocumentInView, Of(S::kJudging),
     "stopped with its document in view: judged as far as it came"},
    {kOnItsWay, E::kStop, nullptr, &M::StopOnItsWay, Of(S::kStopped),
     "stopped before its document: the page from before stays"},
    {kAny, E::kStop, nullptr, &M::StopEngine, kSame, "the engine stops what it loads"},

    {kAny, E::kPasswordAnswered, &M::NoQuestion, &M::Nothing, kSame, "no question open"},
    {Of(S::kWaitingForPassword), E::kPasswordAnswered, &M::OwnPasswordGiven, &M::GivePassword,
     Of(S::kStarted), "the load's own question answered: watched afresh"},
    {Of(S::kWaitingForPassword), E::kPasswordAnswered, &M::OwnPasswordRefused,
     &M::RefusePassword, kFailure, "the load's own question refused: the channel fails now"},
    {kAny, E::kPasswordAnswered, nullptr, &M::PassAnswerOn, kSame,
     "a question of a picture's or a frame's: the answer goes to the engine"},

    // The engine's reports.
    {Of(S::kStoppedBeforeStart), E::kNavigationPolicy, &M::PolicyIsTheStoppedLoads,
     &M::RefuseStoppedLoad, Of(S::kStopped), "the engine asks for the load the user stopped"},
    {kBeforeCommit, E::kNavigationPolicy, &M::PolicyIsTheLoads, &M::TakeOwnPolicy, kSame,
     "the engine asks for the program's load"},
    {kAny, E::kNavigationPolicy, &M::PolicyIsARedirect, &M::FollowRedirect, kSame,
     "a redirect continues the engine's load"},
    {kAny, E::kNavigationPolicy, &M::PolicyIsASupersededLoads, &M::RefuseSupersededLoad, kSame,
     "a load of the program's that a newer one superseded before it started"},
    {kAny, E::kNavigationPolicy, &M::PageMayNotNavigate, &M::HoldPageNavigation, kSame,
     "the page in view may not navigate while a channel loads or its failure is on its way"},
    {kAny, E::kNavigationPolicy, nullptr, &M::PageNavigates, kSame,
     "a link, a form, a script or the history of the page"},

    {Of(S::kStoppedBeforeStart), E::kStarted, &M::OwnStartExpected, &M::StopLateStart,
     Of(S::kStopped), "the load the user stopped before the engine took it starts: stopped now"},
    {kBeforeCommit, E::kStarted, &M::OwnStartOfChannel, &M::OwnStart,
     Of(S::kStarted, S::kWaitingForPassword, S::kResumed), "the engine starts the program's load"},
    {Of(S::kAsked), E::kStarted, &M::BlankStarts, &M::BlankStart, Of(S::kStarted),
     "the engine starts the blank page without asking its policy"},
    {kErrorPages, E::kStarted, nullptr, &M::ErrorPageStarts, Of(S::kErrorPage),
     "the layer's error page starts; whatever starts in its place stands for it too"},
    {kAny, E::kStarted, &M::StartOfSupersededLoad, &M::SupersededStart, kSame,
     "a load superseded before it started starts after all: nothing it does is news"},
    {Of(S::kCommitted, S::kJudging, S::kComplete), E::kStarted, &M::PageForwards,
     &M::ForwardStarts, Of(S::kStarted),
     "the channel's page forwards itself before anybody typed: still the channel's load"},
    {kAny, E::kStarted, nullptr, &M::PageOwnStarts, Of(S::kStarted),
     "the page's own navigation takes the place of what was there"},

    {kOnItsWay, E::kCommitted, &M::EngineRunsTheLoad, &M::CommitLoad,
     Of(S::kCommitted, S::kJudging), "the load's document is in view"},
    {kAny, E::kCommitted, nullptr, &M::NoteDocument, kSame,
     "another document is in view (the error page is judged once it finished)"},

    {Of(S::kErrorPage), E::kFinished, &M::FinishOfTheLoad, &M::ErrorPageFinished, kSame,
     "the error page is in: its title is read"},
    {Of(S::kCommitted), E::kFinished, &M::FinishOfTheLoad, &M::DocumentFinished,
     Of(S::kJudging), "the document is in: judged"},
    {Of(S::kJudging, S::kComplete), E::kFinished, &M::FinishOfTheLoad,
     &M::FinishAfterDocument, kSame, "the engine has nothing older left to cancel"},
    {kAny, E::kFinished, nullptr, &M::EngineFinished, kSame,
     "the end of a failure, or of an older navigation"},

    {kAny, E::kFailed, &M::CancellationOwed, &M::TakeOwedCancellation, kSame,
     "the cancellation of a load the program stopped"},
    {kAny, E::kFailed, &M::PolicyStopNotAsked, &M::EngineFailed, kSame,
     "a navigation the layer refused: it never started"},
    {kAny, E::kFailed, &M::EngineRunsAnother, &M::EngineFailed, kSame,
     "the failure of a load that is no longer current"},
    {Of(S::kFailing), E::kFailed, nullptr, &M::EngineFailed, kSame,
     "the failed load's own report, after the verdict"},
    {Of(S::kErrorPage), E::kFailed, nullptr, &M::ErrorPageFailed, Of(S::kEnding),
     "the error page could not load: the failure completes without it"},
    {Of(S::kWaitingForPassword), E::kFailed, &M::Cancelled, &M::EngineFailed, kSame,
     "the question still open decides"},
    {Of(S::kResumed), E::kFailed, &M::DroppedWithItsQuestion, &M::AskAgain, Of(S::kAsked),
     "the engine dropped the load with its password question: asked for once more"},
    {Of(S::kRefused), E::kFailed, nullptr, &M::EndRefusedLoad, kFailure,
     "the end of an answer refused or held back"},
    {kOnItsWay | StateBit(S::kCommitted), E::kFailed, &M::ForwardCancelled, &M::ForwardEnds,
     Of(S::kJudging, S::kComplete), "the page cancelled its own forward: the page stays"},
    {kOnItsWay, E::kFailed, &M::PageOwnCancelled, &M::PageStopsItsLoad, Of(S::kStopped),
     "the page cancelled its own navigation, or the layer refused one of its loads"},
    {Of(S::kCommitted), E::kFailed, &M::PageOwnCancelled, &M::PageStopsItsLoad,
     Of(S::kStoppedInView), "the page cancelled its own navigation with its document in view"},
    {kOnItsWay | StateBit(S::kCommitted), E::kFailed, nullptr, &M::FailOnItsWay, kFailure,
     "the network failed, or the engine cancelled the program's load by itself"},
    {kAny, E::kFailed, nullptr, &M::EngineFailed, kSame, "nothing more to tell the window"},

    {kAny, E::kCertificate, &M::EngineRunsTheLoad, &M::NoteCertificate, kSame,
     "what was wrong with the server's certificate"},
    {kAny, E::kCertificate, nullptr, &M::Nothing, kSame, "about another load"},

    {kAny, E::kResponse, &M::AnswerNotTheLoads, &M::DecideAnswerOnly, kSame,
     "not the answer the window waits for: the engine still gets its decision"},
    {Of(S::kWaitingForPassword), E::kResponse, nullptr, &M::AnswerWhileAsking, Of(S::kStarted),
     "the engine answered the question itself, or gave it up: the answer is in", true},
    {kBeforeAnswer | StateBit(S::kAnswered), E::kResponse, &M::ForwardRefused, &M::RefuseForward,
     Of(S::kJudging, S::kComplete), "the page forwarded itself to what the window does not show"},
    {kBeforeAnswer | StateBit(S::kAnswered), E::kResponse, &M::AnswerRefused, &M::RefuseAnswer,
     Of(S::kRefused, S::kAnswered), "no page the window can show"},
    {kBeforeAnswer | StateBit(S::kAnswered), E::kResponse, &M::ShortErrorAnswer,
     &M::HoldShortError, Of(S::kRefused, S::kEnding), "a short error answer, held back"},
    {kAny, E::kResponse, nullptr, &M::AcceptAnswer, Of(S::kAnswered), "the answer is in"},

    {Of(S::kComplete), E::kTitleChanged, &M::TitleOfCompletedDocument, &M::KeepTitle, kSame,
     "a completed document keeps its title current"},
    {kAny, E::kTitleChanged, nullptr, &M::Nothing, kSame, "not the document judged"},

    {kAny, E::kPageProcessEnded, &M::WayCleared, &M::LoadInFreshProcess, Of(S::kAsked),
     "the page in the way is gone: the load goes to a fresh page process"},
    {kErrorPages, E::kPageProcessEnded, &M::ErrorPageCouldNotLoad, &M::CompleteWithoutErrorPage,
     Of(S::kEnding), "the error page could not load there: the failure completes without it"},
    {kAny, E::kPageProcessEnded, nullptr, &M::PageProcessLost, kFailure,
     "whatever was pending died with the process: the window sees a failed load"},

    {kAny, E::kResponsiveness, nullptr, &M::OnResponsiveness, kSame,
     "the engine says whether the page answers"},
    {kAny, E::kScriptDialog, &M::DialogOpens, &M::DialogOpened, kSame,
     "the page waits for its user, which is no freezing"},
    {kAny, E::kScriptDialog, nullptr, &M::DialogClosed, kSame, "its dialog is gone"},

    {Of(S::kAsked) | kBeforeAnswer | StateBit(S::kWaitingForPassword), E::kPasswordAsked,
     &M::OwnQuestion, &M::AskOwnQuestion, Of(S::kWaitingForPassword),
     "the load's own server or proxy asks: the watch waits with the user"},
    {Of(S::kWaitingForPassword), E::kPasswordAsked, nullptr, &M::ReplaceOwnQuestion,
     Of(S::kStarted), "a picture's question replaces the load's own: watched again"},
    {kAny, E::kPasswordAsked, nullptr, &M::AskForResource, kSame,
     "a question of a picture's, a script's or a frame's"},
    {kAny, E::kPasswordWithdrawn, &M::NoQuestion, &M::Nothing, kSame, "no question open"},
    {Of(S::kWaitingForPassword), E::kPasswordWithdrawn, &M::QuestionPausesLoad,
     &M::WithdrawOwnQuestion, Of(S::kResumed),
     "the engine gave the load's question up and goes on: watched again"},
    {kAny, E::kPasswordWithdrawn, nullptr, &M::QuestionGone, kSame, "the prompt goes"},

    // Replies and verdicts, each about the current load.
    {kBeforeAnswer | StateBit(S::kAnswered), E::kMainResourceArrived, nullptr, &M::NoteArrival,
     kSame, "arrived before its document: still watched until that is committed"},
    {Of(S::kCommitted), E::kMainResourceArrived, nullptr, &M::ArriveNow, Of(S::kJudging),
     "the page arrived"},
    {kAny, E::kMainResourceArrived, nullptr, &M::Nothing, kSame, "no answer of its own awaited"},
    {Of(S::kJudging), E::kBodyMeasured, &M::BodyIsShort, &M::FailShortBody, kFailure,
     "a bare server message: the error page replaces it"},
    {Of(S::kJudging), E::kBodyMeasured, nullptr, &M::ReadTitle, kSame,
     "a page of its own: its title is read"},
    {kAny, E::kBodyMeasured, nullptr, &M::Nothing, kSame, "not judged now"},
    {Of(S::kJudging), E::kTitleRead, nullptr, &M::CompletePage, Of(S::kComplete),
     "the document completes with its title"},
    {Of(S::kErrorPage), E::kTitleRead, nullptr, &M::CompleteErrorPage, Of(S::kComplete),
     "the error page says what failed"},
    {kAny, E::kTitleRead, nullptr, &M::Nothing, kSame, "not judged now"},
    {Of(S::kEnding), E::kCompleteNow, nullptr, &M::CompleteNow, Of(S::kComplete),
     "the failure completes without a page"},
    {kAny, E::kCompleteNow, nullptr, &M::Nothing, kSame, "nothing to complete"},

    {Of(S::kWaitingForPassword), E::kSilent, nullptr, &M::Nothing, kSame,
     "the user's wait is no silence"},
    {kAny, E::kSilent, &M::NotWatched, &M::Nothing, kSame, "not watched"},
    {kAny, E::kSilent, &M::FrozenPageSilent, &M::EndSilentFrozenPage, kSame,
     "its page stopped arriving because it does not answer: ended as frozen"},
    {kAny, E::kSilent, nullptr, &M::GiveUpSilent, kFailure,
     "given up as silent: stopped like a failed connection"},
    {kAny, E::kFrozen, &M::FrozenBoundRanOut, &M::EndFrozenPage, kSame,
     "the page did not answer for the whole bound: its process is ended"},
    {kAny, E::kFrozen, nullptr, &M::Nothing, kSame, "it answers again, or waits for its user"},
    {kBeforeAnswer | StateBit(S::kAnswered), E::kProgress, nullptr, &M::NoteProgress, kSame,
     "before its document the engine's progress is the load's own answer"},
    {kAny, E::kProgress, nullptr, &M::Nothing, kSame,
     "after, the page's pictures count too: only its own size does"},
    {kAny, E::kPageAnswered, nullptr, &M::OnPageAnswered, kSame, "the page in view answers"},
    {kAny, E::kPageSilent, &M::NotAskedOrWaitsForUser, &M::Nothing, kSame,
     "not asked, or the page waits for its user in a dialog"},
    {Of(S::kStoppedBeforeStart), E::kPageSilent, nullptr, &M::EndPageFromBefore, kSame,
     "the page the user went back to does not answer, and holds up the load stopped: ended as "
     "frozen"},
    {kAny, E::kPageSilent, &M::PageInTheWay, &M::ClearWay, kSame,
     "the page in the way takes no load: its process is ended"},
    {kAny, E::kPageSilent, &M::OwnPageSilent, &M::StartFrozenWatch, kSame,
     "the load's own page stopped answering: given the bound to answer again"},
    {kAny, E::kPageSilent, nullptr, &M::Nothing, kSame, "not the load's page"},
    {kAny, E::kUserInput, nullptr, &M::NoteUserInput, kSame,
     "what the page does next is the user's"},
};
// clang-format on

const size_t LoadMachine::kRowCount = sizeof(kRows) / sizeof(kRows[0]);

}  // namespace cobalune
