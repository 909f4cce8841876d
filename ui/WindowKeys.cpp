#include "WindowKeys.h"

#include <cmath>
#include <utility>

namespace cobalune {

WindowKeys::WindowKeys(GtkWindow* window, std::vector<GtkWidget*> header,
                       std::vector<GtkWidget*> panel, WebKitBrowser& browser,
                       std::function<void(ZoomKey)> zoom, std::function<bool(PageKey)> page)
    : window_(window),
      header_(std::move(header)),
      panel_(std::move(panel)),
      browser_(browser),
      zoom_(std::move(zoom)),
      page_(std::move(page)) {
  // Before the page: the engine takes every key and wheel turn that reaches it.
  keys_ = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys_, GTK_PHASE_CAPTURE);
  g_signal_connect(keys_, "key-pressed", G_CALLBACK(OnKey), this);
  gtk_widget_add_controller(GTK_WIDGET(window_), keys_);
  scroll_ = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
  gtk_event_controller_set_propagation_phase(scroll_, GTK_PHASE_CAPTURE);
  g_signal_connect(scroll_, "scroll", G_CALLBACK(OnScroll), this);
  gtk_widget_add_controller(GTK_WIDGET(window_), scroll_);
}

WindowKeys::~WindowKeys() {
  for (GtkEventController* controller : {keys_, scroll_}) {
    g_signal_handlers_disconnect_by_data(controller, this);
    gtk_widget_remove_controller(GTK_WIDGET(window_), controller);
  }
}

gboolean WindowKeys::OnKey(GtkEventControllerKey* keys, guint keyval, guint, GdkModifierType state,
                           WindowKeys* self) {
  // Keys meant for a pop-up (the channel list's) stay there.
  GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(keys));
  if (event && gdk_event_get_surface(event) != gtk_native_get_surface(GTK_NATIVE(self->window_)))
    return FALSE;
  const auto modifiers =
      state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK);
  if ((keyval == GDK_KEY_F5 && modifiers == 0) ||
      ((keyval == GDK_KEY_r || keyval == GDK_KEY_R) && modifiers == GDK_CONTROL_MASK))
    return self->page_(PageKey::kReload);
  if (keyval == GDK_KEY_Escape && modifiers == 0) return self->page_(PageKey::kStop);
  if ((keyval == GDK_KEY_Left || keyval == GDK_KEY_Right) && modifiers == GDK_ALT_MASK)
    return self->page_(keyval == GDK_KEY_Left ? PageKey::kBack : PageKey::kForward);
  if ((modifiers & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK) {
    switch (keyval) {
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_KP_Add:
        self->zoom_(ZoomKey::kIn);
        return TRUE;
      case GDK_KEY_minus:
      case GDK_KEY_underscore:
      case GDK_KEY_KP_Subtract:
        self->zoom_(ZoomKey::kOut);
        return TRUE;
      case GDK_KEY_0:
      case GDK_KEY_KP_0:
      case GDK_KEY_KP_Insert:
        self->zoom_(ZoomKey::kReset);
        return TRUE;
      default:
        return FALSE;
    }
  }
  if (keyval != GDK_KEY_Tab && keyval != GDK_KEY_ISO_Left_Tab && keyval != GDK_KEY_KP_Tab)
    return FALSE;
  if (modifiers & ~GDK_SHIFT_MASK) return FALSE;
  const bool forward = keyval != GDK_KEY_ISO_Left_Tab && !(modifiers & GDK_SHIFT_MASK);
  return self->MoveFocus(forward);
}

gboolean WindowKeys::OnScroll(GtkEventControllerScroll* scroll, double, double dy,
                              WindowKeys* self) {
  const GdkModifierType state =
      gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(scroll));
  if (!(state & GDK_CONTROL_MASK)) {
    self->wheel_ = 0;
    return FALSE;
  }
  // A wheel notch is 1; a touchpad's small moves add up to one.
  self->wheel_ += dy;
  while (std::abs(self->wheel_) >= 1) {
    self->zoom_(self->wheel_ < 0 ? ZoomKey::kIn : ZoomKey::kOut);
    self->wheel_ -= std::copysign(1.0, self->wheel_);
  }
  return TRUE;
}

std::vector<GtkWidget*> WindowKeys::Round() const {
  std::vector<GtkWidget*> round = header_;
  for (GtkWidget* control : panel_)
    if (gtk_widget_is_drawable(control) && gtk_widget_is_sensitive(control))
      round.push_back(control);
  return round;
}

int WindowKeys::RoundIndex(const std::vector<GtkWidget*>& round, GtkWidget* focus) {
  for (size_t i = 0; focus && i < round.size(); ++i)
    if (focus == round[i] || gtk_widget_is_ancestor(focus, round[i])) return int(i);
  return -1;
}

bool WindowKeys::MoveFocus(bool forward) {
  if (header_.empty()) return false;
  const std::vector<GtkWidget*> round = Round();
  GtkWidget* focus = gtk_window_get_focus(window_);
  GtkWidget* view = browser_.Widget();
  GtkWidget* first = round.front();
  GtkWidget* last = round.back();
  const int at = RoundIndex(round, focus);
  if (at >= 0) {
    const int next = forward ? at + 1 : at - 1;
    if (next >= 0 && next < int(round.size()))
      gtk_widget_grab_focus(round[next]);
    else
      EnterPage(forward, forward ? first : last);
    return true;
  }
  if (focus && (focus == view || gtk_widget_is_ancestor(focus, view))) {
    // Past the page's last (first) control the round goes on in the header.
    GtkWidget* header_first = header_.front();
    GtkWidget* header_last = header_.back();
    browser_.MoveFocus(forward ? PageFocusMove::kNext : PageFocusMove::kPrevious,
                       [forward, header_first, header_last](bool moved) {
                         if (!moved) gtk_widget_grab_focus(forward ? header_first : header_last);
                       });
    return true;
  }
  // Nothing of ours has the focus (the error panel shows): start the round.
  gtk_widget_grab_focus(forward ? first : last);
  return true;
}

void WindowKeys::EnterPage(bool first, GtkWidget* fallback) {
  GtkWidget* view = browser_.Widget();
  if (!gtk_widget_is_drawable(view) || !gtk_widget_grab_focus(view)) {
    gtk_widget_grab_focus(fallback);
    return;
  }
  browser_.MoveFocus(first ? PageFocusMove::kFirst : PageFocusMove::kLast, [fallback](bool moved) {
    if (!moved) gtk_widget_grab_focus(fallback);
  });
}

}  // namespace cobalune
