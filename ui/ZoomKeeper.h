// Keeps the page's zoom in config.ini as the zoom keys step it: once the steps stop for a moment
// (each step starts the wait again), so a burst of Ctrl+wheel notches is one write, and at the
// end if a step is still unwritten. The write runs on a worker thread, never on the window's.
#pragma once

#include <glib.h>

#include <chrono>
#include <string>

#include "ConfigWriter.h"
#include "Utils.h"

namespace cobalune {

class ZoomKeeper {
 public:
  static constexpr std::chrono::milliseconds kQuietPeriod{500};

  // The settings tell where config.ini is; they must outlive the keeper.
  explicit ZoomKeeper(const Settings& settings);
  // Writes a zoom still due and waits until every write is on disk.
  ~ZoomKeeper();
  ZoomKeeper(const ZoomKeeper&) = delete;
  ZoomKeeper& operator=(const ZoomKeeper&) = delete;

  // The zoom was stepped to percent: written once no step has come for the quiet period.
  void Keep(int percent);
  // Whether a zoom waits for the steps to stop before its write starts.
  bool Due() const { return timer_ != 0; }
  // Waits until the writes already started are done; a zoom still due stays due.
  void WaitForWrites() { writer_.Flush(); }

 private:
  static gboolean OnQuiet(gpointer data);
  // Hands the due zoom to the worker.
  void WriteDue();

  const Settings& settings_;
  ConfigWriter writer_;
  guint timer_ = 0;
  int due_ = 0;
};

}  // namespace cobalune
