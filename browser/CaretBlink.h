// The page's text cursor stops blinking once the user has left the page alone for the desktop's
// cursor blink timeout (gtk-cursor-blink-timeout, 10 s unless the desktop says otherwise), as
// the desktop's own text fields do, and stays shown where the text goes. A key, a click or a
// touch in the page, or the page getting the focus again, starts the blinking anew.
//
// Why: every blink makes the engine repaint the page and the window draw it again, several
// times a second, for as long as a login page with a focused field stays open.
//
// The engine blinks by the process-wide GtkSettings (gtk-cursor-blink, gtk-cursor-blink-time):
// the pause makes the program's blink cycle weeks long, and ending it hands the setting back to
// the desktop, so the desktop's own choices (no blinking at all, its blink time, its timeout)
// keep their effect. Not "no blinking": with that the engine redraws the page every frame while
// a field has the focus. The engine leaves the cursor as it was when the long cycle reached it,
// so the pause starts right after a blink showed the cursor: once the timeout has passed, each
// new picture of the view is compared with the one before until one shows the cursor appear,
// for a bounded number of pictures and a bounded time (CaretWatch).
// One view per program may use it.
#pragma once

#include <gtk/gtk.h>

#include "CaretFrames.h"
#include "GRef.h"

namespace cobalune {

class CaretBlinkTimeout {
 public:
  // The view must outlive this object.
  explicit CaretBlinkTimeout(GtkWidget* view);
  ~CaretBlinkTimeout();
  CaretBlinkTimeout(const CaretBlinkTimeout&) = delete;
  CaretBlinkTimeout& operator=(const CaretBlinkTimeout&) = delete;

  // Whether the blinking is paused now.
  bool Paused() const { return paused_; }

 private:
  static void OnFocusEnter(GtkEventControllerFocus*, CaretBlinkTimeout* self);
  static void OnFocusLeave(GtkEventControllerFocus*, CaretBlinkTimeout* self);
  static gboolean OnEvent(GtkEventControllerLegacy*, GdkEvent* event, CaretBlinkTimeout* self);
  static gboolean OnTimeout(gpointer data);
  static void OnViewChanged(GdkPaintable*, CaretBlinkTimeout* self);
  static gboolean OnLook(gpointer data);

  // Blinks again and counts the timeout from now.
  void Restart();
  void Resume();
  void Pause();
  // Ends the timeout and the watch for a blink, whichever runs.
  void StopWatching();
  // The view as it is on the screen now; empty when it cannot be had.
  Picture TakePicture() const;

  GtkWidget* view_;
  GRef<GtkSettings> settings_;
  GRef<GtkEventController> focus_;
  GRef<GtkEventController> input_;
  GRef<GdkPaintable> picture_source_;  // the view, while watching for a blink
  Picture last_picture_;
  CaretWatch watch_;  // how long the watch may last
  gint64 watch_started_us_ = 0;
  guint timer_ = 0;
  guint look_ = 0;
  bool paused_ = false;
};

}  // namespace cobalune
