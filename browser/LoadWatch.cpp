#include "LoadWatch.h"

namespace cobalune {
namespace {

Millis MillisSince(gint64 then_us) {
  return Millis{(g_get_monotonic_time() - then_us) / 1000};
}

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

LoadWatch::LoadWatch(const LoadBounds& bounds, WitnessAddresses witnesses, GiveUp give_up,
                     GRef<GProxyResolver> resolver)
    : bounds_(bounds),
      witnesses_(std::move(witnesses)),
      give_up_(std::move(give_up)),
      resolver_(std::move(resolver)) {}

LoadWatch::~LoadWatch() {
  Stop();
}

void LoadWatch::Start(bool another_channel, uint64_t tag) {
  Stop();
  active_ = true;
  tag_ = tag;
  another_channel_ = another_channel;
  engine_started_ = false;
  started_us_ = g_get_monotonic_time();
  last_data_us_ = started_us_;
  Judge();
}

void LoadWatch::Began() {
  // Starting the engine's page process may take a while on a busy machine: that is no silence
  // of the server.
  if (!active_ || answered_) return;
  engine_started_ = true;
  started_us_ = g_get_monotonic_time();
  last_data_us_ = started_us_;
  Judge();
}

void LoadWatch::Answered() {
  if (!active_ || answered_) return;
  answered_ = true;
  last_data_us_ = g_get_monotonic_time();
  probe_.reset();  // the answer is in: what the others say no longer matters
}

void LoadWatch::DataArrived() {
  // Only noted: the timer, when it fires, finds the load alive and waits again.
  if (active_) last_data_us_ = g_get_monotonic_time();
}

void LoadWatch::Stop() {
  active_ = false;
  answered_ = false;
  witness_state_ = Witnesses::kNotAsked;
  probe_.reset();
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
}

double LoadWatch::Seconds() const {
  return static_cast<double>(g_get_monotonic_time() - started_us_) / 1e6;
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
  const LoadSilence load{MillisSince(started_us_), answered_,       MillisSince(last_data_us_),
                         witness_state_,           engine_started_, another_channel_};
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
