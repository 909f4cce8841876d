#include "BoxGate.h"

#include <memory>
#include <utility>
#include <vector>

#include "GRef.h"
#include "Layout.h"

namespace cobalune {
namespace {

constexpr char kGateKey[] = "cobalune-box-gate";

// The visible windows over window's boxes (transient for them, at any depth), not the boxes
// themselves.
std::vector<GtkWindow*> VisibleWindowsOver(GtkWindow* window) {
  std::vector<GtkWindow*> found;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n; ++i) {
    auto item = GRef<GtkWindow>::Adopt(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
    GtkWindow* parent = gtk_window_get_transient_for(item.get());
    if (!parent || parent == window || !gtk_widget_get_visible(GTK_WIDGET(item.get()))) continue;
    for (GtkWindow* up = parent; up; up = gtk_window_get_transient_for(up)) {
      if (up == window) {
        found.push_back(item.get());
        break;
      }
    }
  }
  return found;
}

}  // namespace

BoxGate::BoxGate(GtkWindow* window, std::function<void()> may_close)
    : window_(window), may_close_(std::move(may_close)) {
  g_object_set_data(G_OBJECT(window_), kGateKey, this);
  g_signal_connect_swapped(window_, "show", G_CALLBACK(OnShow), this);
  g_signal_connect_swapped(window_, "map", G_CALLBACK(OnMap), this);
  g_signal_connect_swapped(window_, "unmap", G_CALLBACK(OnUnmap), this);
  g_signal_connect_swapped(window_, "hide", G_CALLBACK(OnUnmap), this);
  if (gtk_widget_get_visible(GTK_WIDGET(window_))) OnShow(this);
  if (gtk_widget_get_mapped(GTK_WIDGET(window_))) OnMap(this);
}

BoxGate::~BoxGate() {
  window_frame_.reset();
  overs_waiting_.clear();
  if (close_source_) g_source_remove(close_source_);
  for (Tracked& tracked : tracked_) g_signal_handlers_disconnect_by_data(tracked.box, &tracked);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_object_set_data(G_OBJECT(window_), kGateKey, nullptr);
}

BoxGate* BoxGate::Of(GtkWindow* window) {
  return window ? static_cast<BoxGate*>(g_object_get_data(G_OBJECT(window), kGateKey)) : nullptr;
}

void BoxGate::OnShow(BoxGate* self) {
  self->window_presence_ = WindowPresence::kComing;
  self->UpdatePresence();
}

void BoxGate::OnMap(BoxGate* self) {
  // Mapped is not yet on the screen: the boxes wait for the window's first frame.
  self->window_presence_ = WindowPresence::kComing;
  self->window_frame_ = std::make_unique<FirstFrame>(self->window_, [self](bool drawn) {
    if (!drawn) return;
    self->window_presence_ = WindowPresence::kOnScreen;
    self->UpdatePresence();
  });
  self->UpdatePresence();
}

void BoxGate::OnUnmap(BoxGate* self) {
  self->window_frame_.reset();
  self->window_presence_ = gtk_widget_get_visible(GTK_WIDGET(self->window_))
                               ? WindowPresence::kComing
                               : WindowPresence::kNotShown;
  self->UpdatePresence();
}

void BoxGate::UpdatePresence() {
  boxes_.Presence(window_presence_);
}

void BoxGate::PresentOverItsParent(const std::shared_ptr<GRef<GtkWindow>>& over) {
  // Not when it was destroyed meanwhile.
  if (!IsToplevel(over->get())) return;
  GtkWindow* parent = gtk_window_get_transient_for(over->get());
  if (!parent || !gtk_widget_get_mapped(GTK_WIDGET(parent))) return;
  // After its parent's first frame, as a box after the login window's.
  auto waiting = overs_waiting_.emplace(overs_waiting_.end());
  *waiting = std::make_unique<FirstFrame>(parent, [this, over, waiting](bool drawn) {
    if (drawn && IsToplevel(over->get())) gtk_window_present(over->get());
    overs_waiting_.erase(waiting);  // destroys this call's own watch: nothing after it
  });
}

GtkWindow* BoxGate::Present(BoxKind kind, Make make, WindowBoxes::Action drop,
                            WindowBoxes::Ticket* ticket) {
  GtkWindow* const outer = std::exchange(shown_now_, nullptr);
  const bool was_presenting = std::exchange(presenting_, true);
  const WindowBoxes::Ticket asked = boxes_.Ask(
      kind,
      [this, kind, make = std::move(make)] {
        GtkWindow* box = make();
        if (box) Track(box, kind);
        // Run later, long after Present returned, the box is nobody's answer.
        if (presenting_) shown_now_ = box;
      },
      std::move(drop));
  presenting_ = was_presenting;
  GtkWindow* const shown = std::exchange(shown_now_, outer);
  if (ticket) *ticket = asked;
  return shown;
}

void BoxGate::Track(GtkWindow* box, BoxKind kind) {
  Tracked& tracked = tracked_.emplace_back(Tracked{this, box, kind});
  boxes_.Opened(kind);
  g_signal_connect(box, "destroy", G_CALLBACK(OnBoxDestroyed), &tracked);
}

void BoxGate::OnBoxDestroyed(GtkWindow* box, Tracked* tracked) {
  BoxGate* self = tracked->gate;
  g_signal_handlers_disconnect_by_data(box, tracked);
  if (tracked->counted) self->boxes_.Closed(tracked->kind);
  if (tracked->back) self->boxes_.Withdraw(tracked->back);
  self->tracked_.remove_if([tracked](const Tracked& each) { return &each == tracked; });
  if (self->boxes_.MayClose() && !self->close_source_) {
    self->close_source_ = g_idle_add_once(
        [](gpointer data) {
          auto* gate = static_cast<BoxGate*>(data);
          gate->close_source_ = 0;
          if (gate->may_close_) gate->may_close_();
        },
        self);
  }
}

bool BoxGate::Leave() {
  if (!boxes_.Leave()) return false;
  // Each open box leaves with the window and waits to come back with it, before any box asked
  // for meanwhile.
  for (Tracked& tracked : tracked_) {
    if (!gtk_widget_get_visible(GTK_WIDGET(tracked.box))) continue;
    gtk_widget_set_visible(GTK_WIDGET(tracked.box), FALSE);
    tracked.counted = false;
    boxes_.Closed(tracked.kind);
    Tracked* held = &tracked;
    tracked.back = boxes_.Ask(tracked.kind, [held] {
      held->back = 0;
      held->counted = true;
      held->gate->boxes_.Opened(held->kind);
      gtk_window_present(held->box);
    });
  }
  // So do the windows over those (the settings dialog's colour picker, a box over it), after
  // them.
  for (GtkWindow* over : VisibleWindowsOver(window_)) {
    gtk_widget_set_visible(GTK_WIDGET(over), FALSE);
    auto held = std::make_shared<GRef<GtkWindow>>(GRef<GtkWindow>::Ref(over));
    boxes_.Ask(BoxKind::kSettings, [this, held] { PresentOverItsParent(held); });
  }
  gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
  return true;
}

void BoxGate::Back() {
  // Shown first, so that the boxes wait for its first frame.
  gtk_window_present(window_);
  boxes_.Back();
}

bool BoxGate::HandedOff() {
  if (boxes_.HandedOff()) return true;
  if (boxes_.Away() || !gtk_widget_get_visible(GTK_WIDGET(window_))) Back();
  return false;
}

GtkWindow* PresentOver(GtkWindow* parent, BoxKind kind, const BoxGate::Make& make,
                       WindowBoxes::Action drop) {
  if (BoxGate* gate = BoxGate::Of(parent)) return gate->Present(kind, make, std::move(drop));
  return make();
}

}  // namespace cobalune
