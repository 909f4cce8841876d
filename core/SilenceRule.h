// When a load that the server does not answer is given up. A silent channel is given up early
// only on evidence that the network works (another channel's server answers) and only while
// there is another channel to go to: giving up the last one would end on the error panel what
// waiting might still have shown. Otherwise the load waits up to a generous bound, also for a
// body that stops arriving. Free of GTK: the
// engine layer keeps the clock and the timer, this decides.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "BrowserLaunch.h"

namespace cobalune {

using Millis = std::chrono::milliseconds;

struct LoadBounds {
  // No response headers this long after the load began, or no body bytes for this long: the
  // load fails as a network failure.
  Millis silence{30000};
  // Still no answer this long after the load began: the other channels' servers are asked.
  Millis probe_after{2000};
  // When one of them answered, a still silent load is given up this long after it began.
  Millis give_up_after{5000};
  // A page whose process the engine reports as not answering, and still does not answer this
  // long after, is ended (its script never yields).
  Millis unresponsive{10000};
  // A browser started for a window the page opened counts as having taken the address once its
  // process has run this long (BrowserLaunch.h).
  Millis browser_settles{kBrowserSettles};
  // A page that has not answered the program's question this long is taken for one that does
  // not answer (its script never yields, or it waits for its user in a dialog).
  Millis page_answer{3000};
};

// "SILENCE,PROBE,GIVE_UP[,UNRESPONSIVE[,BROWSER[,PAGE_ANSWER]]]" in milliseconds, each from 100 to
// 600000, probe before give-up before silence. nullopt for anything else.
std::optional<LoadBounds> ParseLoadBounds(std::string_view text);

// What the other channels' servers told so far.
enum class Witnesses {
  kNone,         // there is no other server to ask
  kNotAsked,     // not asked yet
  kAsking,       // asked, no answer yet
  kOneAnswered,  // at least one answered: the network works
  kNoneAnswered  // every request failed or timed out
};

struct LoadSilence {
  // Since the engine started the load; until it has, since the program asked for it.
  Millis since_start{0};
  bool answered = false;  // the response headers arrived
  Millis since_data{0};   // since the headers or the last body bytes; used once answered
  Witnesses witnesses = Witnesses::kNotAsked;
  // The engine started the load. Until then no server was asked anything: the probe and the
  // early give-up wait for the start, only the longest bound applies.
  bool started = true;
  // The start-up sequence goes on to another channel when this one fails. Without one the
  // other servers are not asked and the load waits for the bound.
  bool another_channel = true;
};

enum class SilenceStep { kWait, kAskWitnesses, kGiveUp };
enum class GiveUpReason { kNoAnswer, kNoData, kOthersAnswer };

struct SilenceVerdict {
  SilenceStep step = SilenceStep::kWait;
  GiveUpReason reason = GiveUpReason::kNoAnswer;  // for kGiveUp
  Millis check_again_in{0};                       // for kWait: when to judge again
};

SilenceVerdict JudgeSilence(const LoadSilence& load, const LoadBounds& bounds);

// Why the load was given up, for the program's log.
std::string_view GiveUpReasonText(GiveUpReason reason);

}  // namespace cobalune
