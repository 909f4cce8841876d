// Watches one load the program started for silence, on the clock of the main loop: when it stays
// unanswered it asks the other channels' servers (ServerProbe), and it reports when the load is
// to be given up (SilenceRule decides). One timer while a load is watched, none otherwise.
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
  // The addresses whose servers to ask, when it comes to that.
  using WitnessAddresses = std::function<std::vector<std::string>()>;
  // The load is to be given up; the watch has stopped already. tag: as given to Start.
  using GiveUp = std::function<void(GiveUpReason reason, uint64_t tag)>;

  // resolver: the way the probe takes to the other servers (NetworkProxy.h's ProbeResolver);
  // null for GIO's default, the desktop's proxy setting.
  LoadWatch(const LoadBounds& bounds, WitnessAddresses witnesses, GiveUp give_up,
            GRef<GProxyResolver> resolver = {});
  ~LoadWatch();
  LoadWatch(const LoadWatch&) = delete;
  LoadWatch& operator=(const LoadWatch&) = delete;

  // The program asked for a new load now; replaces the one watched. Until the engine starts it,
  // only the longest bound runs, from now. Without another channel to go to it is never given
  // up early either (SilenceRule).
  // tag names the load in the give-up's report.
  void Start(bool another_channel = true, uint64_t tag = 0);
  // The engine started it: every count starts again from now, unless it has answered already.
  void Began();
  // Its response headers arrived.
  void Answered();
  // Bytes of it arrived.
  void DataArrived();
  // It ended one way or another.
  void Stop();
  bool Active() const { return active_; }
  // Seconds since the watched load began.
  double Seconds() const;

 private:
  static gboolean OnTimer(gpointer self);
  void Judge();
  void OnWitnessReport(bool answered);

  const LoadBounds bounds_;
  WitnessAddresses witnesses_;
  GiveUp give_up_;
  GRef<GProxyResolver> resolver_;
  bool active_ = false;
  bool engine_started_ = false;
  gint64 started_us_ = 0;
  gint64 last_data_us_ = 0;
  bool answered_ = false;
  bool another_channel_ = true;
  uint64_t tag_ = 0;
  Witnesses witness_state_ = cobalune::Witnesses::kNotAsked;
  std::unique_ptr<ServerProbe> probe_;
  guint timer_ = 0;
};

}  // namespace cobalune
