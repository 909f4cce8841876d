#include "LoadWatch.h"

namespace cobalune {
namespace {

constexpr char kTestLoadBoundsVariable[] = "COBALUNE_TEST_LOAD_BOUNDS";

}  // namespace

LoadBounds LoadBoundsFromEnvironment() {
  const char* text = g_getenv(kTestLoadBoundsVariable);
  if (!text) return {};
  if (auto bounds = ParseLoadBounds(text)) return *bounds;
  g_warning(
      "%s is not SILENCE,PROBE,GIVE_UP[,UNRESPONSIVE[,BROWSER[,PAGE_ANSWER]]] in milliseconds: "
      "ignored",
      kTestLoadBoundsVariable);
  return {};
}

LoadWatch::LoadWatch(const LoadBounds& bounds, Facts facts, WitnessAddresses witnesses,
                     GiveUp give_up, GRef<GProxyResolver> resolver)
    : bounds_(bounds),
      facts_(std::move(facts)),
      witnesses_(std::move(witnesses)),
      give_up_(std::move(give_up)),
      resolver_(std::move(resolver)) {}

LoadWatch::~LoadWatch() {
  Stop();
}

void LoadWatch::Start(uint64_t tag) {
  Stop();
  active_ = true;
  tag_ = tag;
  Judge();
}

void LoadWatch::Stop() {
  active_ = false;
  witness_state_ = Witnesses::kNotAsked;
  probe_.reset();
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
}

gboolean LoadWatch::OnTimer(gpointer self) {
  auto* watch = static_cast<LoadWatch*>(self);
  watch->timer_ = 0;
  watch->Judge();
  return G_SOURCE_REMOVE;
}

void LoadWatch::Judge() {
  if (!active_) return;
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
  LoadSilence load = facts_();
  // The answer is in: what the others say no longer matters.
  if (load.answered) probe_.reset();
  load.witnesses = witness_state_;
  const SilenceVerdict verdict = JudgeSilence(load, bounds_);
  switch (verdict.step) {
    case SilenceStep::kWait:
      timer_ = g_timeout_add(static_cast<guint>(verdict.check_again_in.count()), OnTimer, this);
      return;
    case SilenceStep::kAskWitnesses: {
      const std::vector<std::string> urls = witnesses_ ? witnesses_() : std::vector<std::string>{};
      if (urls.empty()) {
        witness_state_ = Witnesses::kNone;
      } else {
        witness_state_ = Witnesses::kAsking;
        // The answers matter only until the load's own bound.
        probe_ = std::make_unique<ServerProbe>(
            urls, bounds_.silence - load.since_start,
            [this](bool answered) { OnWitnessReport(answered); }, resolver_.get());
      }
      Judge();
      return;
    }
    case SilenceStep::kGiveUp: {
      Stop();
      GiveUp give_up = give_up_;
      give_up(verdict.reason, tag_);  // may destroy the watch
      return;
    }
  }
}

void LoadWatch::OnWitnessReport(bool answered) {
  witness_state_ = answered ? Witnesses::kOneAnswered : Witnesses::kNoneAnswered;
  Judge();  // the probe stays until the watch stops: it is inside its own report
}

}  // namespace cobalune
