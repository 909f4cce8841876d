#include "browser/CaretBlink.h"

#include <glib.h>

namespace cobalune {
namespace {

constexpr char kBlinkSetting[] = "gtk-cursor-blink";
constexpr char kBlinkTimeSetting[] = "gtk-cursor-blink-time";
constexpr char kBlinkTimeoutSetting[] = "gtk-cursor-blink-timeout";

// When the pause starts, in milliseconds after the last input, for the desktop's timeout in
// seconds and blink cycle in milliseconds; 0 when it never does. The engine shows the cursor
// at each input and then turns it off and on every half cycle; made weeks long, the cycle ends
// with the one toggle already due. So the pause starts halfway through an off phase, the first
// one after the timeout, and that toggle shows the cursor for good.
unsigned BlinkPauseDelayMs(int timeout_seconds, int blink_time_ms) {
  // GTK counts 0 as no blinking at all; beyond a day a timer makes no difference.
  constexpr long long kLongest = 24 * 60 * 60 * 1000LL;
  const long long timeout = static_cast<long long>(timeout_seconds) * 1000;
  if (timeout <= 0 || timeout > kLongest || blink_time_ms < 2) return 0;
  const long long half = blink_time_ms / 2;
  long long phase = (timeout - half / 2 + half - 1) / half;  // the first one ending after it
  if (phase < 1) phase = 1;
  if (phase % 2 == 0) ++phase;  // off phases are the odd ones
  const long long delay = phase * half + half / 2;
  return delay > kLongest ? 0 : static_cast<unsigned>(delay);
}

}  // namespace

CaretBlinkTimeout::CaretBlinkTimeout(GtkWidget* view)
    : settings_(GRef<GtkSettings>::Ref(gtk_settings_get_default())),
      focus_(GRef<GtkEventController>::Ref(gtk_event_controller_focus_new())),
      input_(GRef<GtkEventController>::Ref(gtk_event_controller_legacy_new())) {
  g_signal_connect(focus_.get(), "enter", G_CALLBACK(OnFocusEnter), this);
  g_signal_connect(focus_.get(), "leave", G_CALLBACK(OnFocusLeave), this);
  // Seen before the engine handles the event, which it still gets.
  gtk_event_controller_set_propagation_phase(input_.get(), GTK_PHASE_CAPTURE);
  g_signal_connect(input_.get(), "event", G_CALLBACK(OnEvent), this);
  // The widget takes the first reference of each; these are the second.
  gtk_widget_add_controller(view, focus_.get());
  gtk_widget_add_controller(view, input_.get());
}

CaretBlinkTimeout::~CaretBlinkTimeout() {
  g_signal_handlers_disconnect_by_data(focus_.get(), this);
  g_signal_handlers_disconnect_by_data(input_.get(), this);
  StopTimer();
  Resume();
}

void CaretBlinkTimeout::OnFocusEnter(GtkEventControllerFocus*, CaretBlinkTimeout* self) {
  self->Restart();
}

void CaretBlinkTimeout::OnFocusLeave(GtkEventControllerFocus*, CaretBlinkTimeout* self) {
  // Elsewhere (another window, a dialog's fields) the desktop's settings hold as they are.
  self->StopTimer();
  self->Resume();
}

gboolean CaretBlinkTimeout::OnEvent(GtkEventControllerLegacy*, GdkEvent* event,
                                    CaretBlinkTimeout* self) {
  switch (gdk_event_get_event_type(event)) {
    case GDK_KEY_PRESS:
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN:
      self->Restart();
      break;
    default:
      break;
  }
  return FALSE;  // the page handles every event as before
}

gboolean CaretBlinkTimeout::OnTimeout(gpointer data) {
  auto* self = static_cast<CaretBlinkTimeout*>(data);
  self->timer_ = 0;
  gboolean blinks = FALSE;
  g_object_get(self->settings_.get(), kBlinkSetting, &blinks, nullptr);
  if (blinks) {
    // The longest blink cycle GTK knows: the cursor stays as it is for weeks. Not blinking off:
    // with that the engine keeps redrawing the page every frame while a field has the focus.
    g_object_set(self->settings_.get(), kBlinkTimeSetting, G_MAXINT, nullptr);
    self->paused_ = true;
  }
  return G_SOURCE_REMOVE;
}

void CaretBlinkTimeout::Restart() {
  StopTimer();
  Resume();
  int timeout_seconds = 0;
  int blink_time_ms = 0;
  g_object_get(settings_.get(), kBlinkTimeoutSetting, &timeout_seconds, kBlinkTimeSetting,
               &blink_time_ms, nullptr);
  const unsigned delay = BlinkPauseDelayMs(timeout_seconds, blink_time_ms);
  if (delay) timer_ = g_timeout_add(delay, OnTimeout, this);
}

void CaretBlinkTimeout::Resume() {
  if (!paused_) return;
  paused_ = false;
  // Back to the desktop's value, whatever it became meanwhile.
  gtk_settings_reset_property(settings_.get(), kBlinkTimeSetting);
}

void CaretBlinkTimeout::StopTimer() {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
}

}  // namespace cobalune
