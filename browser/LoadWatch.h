// The clock of the silence watch over one load the program started, on the main loop: when the
// load stays unanswered it asks the other channels' servers (ServerProbe), and it reports when
// the load is to be given up. What the load did, and when, is the load machine's; SilenceRule
// decides. One timer while a load is watched, none otherwise.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GRef.h"
#include "ServerProbe.h"
#include "SilenceRule.h"

namespace cobalune {

// The bounds to use: the real ones, unless the test-only variable COBALUNE_TEST_LOAD_BOUNDS holds
// "SILENCE,PROBE,GIVE_UP[,UNRESPONSIVE[,BROWSER[,PAGE_ANSWER]]]" in milliseconds (ParseLoadBounds);
// other values are ignored.
LoadBounds LoadBoundsFromEnvironment();

class LoadWatch {
 public:
  // What the load machine knows of the watched load now (LoadMachine::Silence): its clocks, its
  // answer, whether another channel follows. The watch keeps none of it.
  using Facts = std::function<LoadSilence()>;
  // The addresses whose servers to ask, when it comes to that.
  using WitnessAddresses = std::function<std::vector<std::string>()>;
  // The load is to be given up; the watch has stopped already. tag: as given to Start.
  using GiveUp = std::function<void(GiveUpReason reason, uint64_t tag)>;

  // resolver: the way the probe takes to the other servers (NetworkProxy.h's ProbeResolver);
  // null for GIO's default, the desktop's proxy setting.
  LoadWatch(const LoadBounds& bounds, Facts facts, WitnessAddresses witnesses, GiveUp give_up,
            GRef<GProxyResolver> resolver = {});
  ~LoadWatch();
  LoadWatch(const LoadWatch&) = delete;
  LoadWatch& operator=(const LoadWatch&) = delete;

  // A load is watched from now; replaces the one watched. tag names it in the give-up's report.
  void Start(uint64_t tag = 0);
  // What the machine knows of it changed (the engine started it, it answered): judged now.
  void Judge();
  // It ended one way or another.
  void Stop();
  bool Active() const { return active_; }

 private:
  static gboolean OnTimer(gpointer self);
  void OnWitnessReport(bool answered);

  const LoadBounds bounds_;
  Facts facts_;
  WitnessAddresses witnesses_;
  GiveUp give_up_;
  GRef<GProxyResolver> resolver_;
  bool active_ = false;
  uint64_t tag_ = 0;
  // What the other channels' servers said: the watch's own question, not the load's.
  Witnesses witness_state_ = cobalune::Witnesses::kNotAsked;
  std::unique_ptr<ServerProbe> probe_;
  guint timer_ = 0;
};

}  // namespace cobalune
