#include "CaretBlink.h"

#include <glib.h>

namespace cobalune {
namespace {

constexpr char kBlinkSetting[] = "gtk-cursor-blink";
constexpr char kBlinkTimeSetting[] = "gtk-cursor-blink-time";
constexpr char kBlinkTimeoutSetting[] = "gtk-cursor-blink-timeout";

// The timeout in milliseconds for the desktop's timeout in seconds; 0 when it never ends.
unsigned BlinkTimeoutMs(int timeout_seconds) {
  // Beyond a day a timer makes no difference.
  constexpr long long kLongest = 24 * 60 * 60 * 1000LL;
  const long long timeout = static_cast<long long>(timeout_seconds) * 1000;
  if (timeout <= 0 || timeout > kLongest) return 0;
  return static_cast<unsigned>(timeout);
}

}  // namespace

CaretBlinkTimeout::CaretBlinkTimeout(GtkWidget* view)
    : view_(view),
      settings_(GRef<GtkSettings>::Ref(gtk_settings_get_default())),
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
  StopWatching();
  Resume();
}

void CaretBlinkTimeout::OnFocusEnter(GtkEventControllerFocus*, CaretBlinkTimeout* self) {
  self->Restart();
}

void CaretBlinkTimeout::OnFocusLeave(GtkEventControllerFocus*, CaretBlinkTimeout* self) {
  // Elsewhere (another window, a dialog's fields) the desktop's settings hold as they are.
  self->StopWatching();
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
  if (!blinks) return G_SOURCE_REMOVE;
  // Watch the view for the next blink that shows the cursor. The paintable follows the view's
  // redraws; with no focused field nothing redraws and nothing is done.
  self->picture_source_ = GRef<GdkPaintable>::Adopt(gtk_widget_paintable_new(self->view_));
  g_signal_connect(self->picture_source_.get(), "invalidate-contents", G_CALLBACK(OnViewChanged),
                   self);
  self->last_picture_ = self->TakePicture();
  self->watch_ = CaretWatch();
  self->watch_started_us_ = g_get_monotonic_time();
  return G_SOURCE_REMOVE;
}

void CaretBlinkTimeout::OnViewChanged(GdkPaintable*, CaretBlinkTimeout* self) {
  // Looked at once the view has its new picture.
  if (!self->look_) self->look_ = g_idle_add(OnLook, self);
}

gboolean CaretBlinkTimeout::OnLook(gpointer data) {
  auto* self = static_cast<CaretBlinkTimeout*>(data);
  self->look_ = 0;
  if (!self->picture_source_) return G_SOURCE_REMOVE;
  Picture now = self->TakePicture();
  const CaretChange change = CompareCaretPictures(self->last_picture_, now);
  const std::chrono::milliseconds since_start{(g_get_monotonic_time() - self->watch_started_us_) /
                                              1000};
  switch (self->watch_.Look(change, since_start)) {
    case CaretWatchStep::kWatch:
      if (change != CaretChange::kNone) self->last_picture_ = std::move(now);
      break;
    case CaretWatchStep::kPause:
      self->StopWatching();
      self->Pause();
      break;
    case CaretWatchStep::kGiveUp:
      self->StopWatching();
      break;
  }
  return G_SOURCE_REMOVE;
}

Picture CaretBlinkTimeout::TakePicture() const {
  Picture picture;
  const int width = gtk_widget_get_width(view_);
  const int height = gtk_widget_get_height(view_);
  GtkNative* native = gtk_widget_get_native(view_);
  GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
  if (width <= 0 || height <= 0 || !renderer || !picture_source_) return picture;
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(picture_source_.get(), snapshot, width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (!node) return picture;
  const graphene_rect_t area =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  auto texture = GRef<GdkTexture>::Adopt(gsk_renderer_render_texture(renderer, node, &area));
  gsk_render_node_unref(node);
  if (!texture) return picture;
  picture.width = gdk_texture_get_width(texture.get());
  picture.height = gdk_texture_get_height(texture.get());
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height * 4);
  gdk_texture_download(texture.get(), picture.pixels.data(), static_cast<gsize>(picture.width) * 4);
  return picture;
}

void CaretBlinkTimeout::Restart() {
  StopWatching();
  Resume();
  int timeout_seconds = 0;
  g_object_get(settings_.get(), kBlinkTimeoutSetting, &timeout_seconds, nullptr);
  const unsigned delay = BlinkTimeoutMs(timeout_seconds);
  if (delay) timer_ = g_timeout_add(delay, OnTimeout, this);
}

void CaretBlinkTimeout::Pause() {
  // The longest blink cycle GTK knows: the cursor stays as it is for weeks.
  g_object_set(settings_.get(), kBlinkTimeSetting, G_MAXINT, nullptr);
  paused_ = true;
}

void CaretBlinkTimeout::Resume() {
  if (!paused_) return;
  paused_ = false;
  // Back to the desktop's value, whatever it became meanwhile.
  gtk_settings_reset_property(settings_.get(), kBlinkTimeSetting);
}

void CaretBlinkTimeout::StopWatching() {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
  if (look_) g_source_remove(look_);
  look_ = 0;
  if (picture_source_) g_signal_handlers_disconnect_by_data(picture_source_.get(), this);
  picture_source_.reset();
  last_picture_ = Picture();
}

}  // namespace cobalune
