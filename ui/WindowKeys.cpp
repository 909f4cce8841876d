#include "WindowKeys.h"

#include <cmath>
#include <utility>

namespace cobalune {

namespace {

// Which command a shortcut runs travels in its action's arguments.
constexpr char kCommandArgs[] = "u";

}  // namespace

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
  keys_ = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(keys_, GTK_PHASE_CAPTURE);
  // A bar separates alternatives, so either key fires the one shortcut and both share one entry in
  // commands_.
  AddShortcut("F5|<Control>r", Command::kReload);
  AddShortcut("Escape", Command::kStop);
  AddShortcut("<Alt>Left", Command::kBack);
  AddShortcut("<Alt>Right", Command::kForward);
  AddShortcut("<Control>plus|<Control>equal|<Control>KP_Add", Command::kZoomIn);
  AddShortcut("<Control>minus|<Control>underscore|<Control>KP_Subtract", Command::kZoomOut);
  AddShortcut("<Control>0|<Control>KP_0", Command::kZoomReset);
  AddShortcut("Tab|KP_Tab", Command::kNext);
  // With Shift held, Tab often arrives as the keysym ISO_Left_Tab, so the plain Tab spelling alone
  // would miss it.
  AddShortcut("<Shift>Tab|<Shift>ISO_Left_Tab|<Shift>KP_Tab|ISO_Left_Tab", Command::kPrevious);
  gtk_widget_add_controller(GTK_WIDGET(window_), keys_);
  scroll_ = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
  gtk_event_controller_set_propagation_phase(scroll_, GTK_PHASE_CAPTURE);
  g_signal_connect(scroll_, "scroll", G_CALLBACK(OnScroll), this);
  gtk_widget_add_controller(GTK_WIDGET(window_), scroll_);
}

// The window must still be alive here, as both controllers are taken off it.
WindowKeys::~WindowKeys() {
  g_signal_handlers_disconnect_by_data(scroll_, this);
  // The shortcuts' actions hold this object: they go with the controller.
  for (GtkEventController* controller : {keys_, scroll_})
    gtk_widget_remove_controller(GTK_WIDGET(window_), controller);
}

void WindowKeys::AddShortcut(const char* accelerators, Command command) {
  GtkShortcutTrigger* trigger = gtk_shortcut_trigger_parse_string(accelerators);
  if (!trigger) g_error("not a shortcut: %s", accelerators);  // a fault of the build
  GtkShortcut* shortcut =
      gtk_shortcut_new(trigger, gtk_callback_action_new(OnShortcut, this, nullptr));
  // The index is the size before the push below: F5 gets 0, Escape 1. Pushing first would shift
  // every shortcut to its neighbour's command.
  gtk_shortcut_set_arguments(shortcut, g_variant_new(kCommandArgs, guint32(commands_.size())));
  commands_.push_back(command);
  gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys_), shortcut);
}

gboolean WindowKeys::OnShortcut(GtkWidget*, GVariant* args, gpointer data) {
  auto* self = static_cast<WindowKeys*>(data);
  // Keys meant for a pop-up (the channel list's) stay there.
  GdkEvent* event = gtk_event_controller_get_current_event(self->keys_);
  if (event && gdk_event_get_surface(event) != gtk_native_get_surface(GTK_NATIVE(self->window_)))
    return FALSE;
  // A key typed while the page's input method composes is the input method's first.
  if (event && self->PageComposing() && self->browser_.InputMethodTakes(event)) return TRUE;
  guint32 index = 0;
  g_variant_get(args, kCommandArgs, &index);
  return index < self->commands_.size() && self->Run(self->commands_[index]);
}

bool WindowKeys::PageComposing() const {
  GtkWidget* focus = gtk_window_get_focus(window_);
  GtkWidget* view = browser_.Widget();
  return focus && (focus == view || gtk_widget_is_ancestor(focus, view)) && browser_.Composing();
}

bool WindowKeys::Run(Command command) {
  switch (command) {
    case Command::kReload:
      // The page callback's answer is handed back, so a key it declines still reaches the focused
      // control; zoom keys are used up regardless.
      return page_(PageKey::kReload);
    case Command::kStop:
      return page_(PageKey::kStop);
    case Command::kBack:
      return page_(PageKey::kBack);
    case Command::kForward:
      return page_(PageKey::kForward);
    case Command::kZoomIn:
      zoom_(ZoomKey::kIn);
      return true;
    case Command::kZoomOut:
      zoom_(ZoomKey::kOut);
      return true;
    case Command::kZoomReset:
      zoom_(ZoomKey::kReset);
      return true;
    case Command::kNext:
      return MoveFocus(true);
    case Command::kPrevious:
      return MoveFocus(false);
  }
  return false;
}

gboolean WindowKeys::OnScroll(GtkEventControllerScroll* scroll, double, double dy,
                              WindowKeys* self) {
  const GdkModifierType state =
      gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(scroll));
  // Without Ctrl the turn is ordinary scrolling. The leftover fraction is dropped so that it can't
  // count towards a later zoom.
  if (!(state & GDK_CONTROL_MASK)) {
    self->wheel_ = 0;
    return FALSE;
  }
  // A wheel notch is 1; a touchpad's small moves add up to one.
  self->wheel_ += dy;
  // One event may give several steps or none: at -2.5 it zooms in twice and keeps -0.5; at 0.4 it
  // only waits.
  while (std::abs(self->wheel_) >= 1) {
    self->zoom_(self->wheel_ < 0 ? ZoomKey::kIn : ZoomKey::kOut);
    self->wheel_ -= std::copysign(1.0, self->wheel_);
  }
  // Used up even when no step was due, or the page would scroll during a slow Ctrl gesture.
  return TRUE;
}

std::vector<GtkWidget*> WindowKeys::Round() const {
  std::vector<GtkWidget*> round = header_;
  // Panel controls are tested at each call, since they come and go with the panel; the header's
  // are taken as they are.
  for (GtkWidget* control : panel_)
    if (gtk_widget_is_drawable(control) && gtk_widget_is_sensitive(control))
      round.push_back(control);
  return round;
}

// The focus may sit on a widget inside a control, so ancestors count as a match. A null focus
// gives -1.
int WindowKeys::RoundIndex(const std::vector<GtkWidget*>& round, GtkWidget* focus) {
  for (size_t i = 0; focus && i < round.size(); ++i)
    if (focus == round[i] || gtk_widget_is_ancestor(focus, round[i])) return int(i);
  return -1;
}

bool WindowKeys::MoveFocus(bool forward) {
  // Keeps front() and back() below off an empty vector.
  if (header_.empty()) return false;
  const std::vector<GtkWidget*> round = Round();
  GtkWidget* focus = gtk_window_get_focus(window_);
  GtkWidget* view = browser_.Widget();
  GtkWidget* first = round.front();
  GtkWidget* last = round.back();
  const int at = RoundIndex(round, focus);
  if (at >= 0) {
    // With three controls, Tab at index 2 gives 3 and Shift+Tab at 0 gives -1: both leave the list
    // and enter the page.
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
  // When the view isn't drawn or refuses the focus, the ring closes on itself: Tab from the last
  // control lands on the first.
  if (!gtk_widget_is_drawable(view) || !gtk_widget_grab_focus(view)) {
    gtk_widget_grab_focus(fallback);
    return;
  }
  browser_.MoveFocus(first ? PageFocusMove::kFirst : PageFocusMove::kLast, [fallback](bool moved) {
    if (!moved) gtk_widget_grab_focus(fallback);
  });
}

}  // namespace cobalune
