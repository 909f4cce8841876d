#include "FirstFrame.h"

#include <utility>

namespace cobalune {

FirstFrame::FirstFrame(GtkWindow* window, Done done, guint bound_ms)
    : window_(GRef<GtkWindow>::Ref(window)), done_(std::move(done)) {
  g_signal_connect_swapped(window, "map", G_CALLBACK(OnMap), this);
  g_signal_connect_swapped(window, "unmap",
                           G_CALLBACK(+[](FirstFrame* self) { self->Finish(false); }), this);
  if (bound_ms)
    bound_ = g_timeout_add_once(
        bound_ms,
        [](gpointer data) {
          auto* self = static_cast<FirstFrame*>(data);
          self->bound_ = 0;
          self->Finish(false);
        },
        this);
  if (gtk_widget_get_mapped(GTK_WIDGET(window))) OnMap(this);
}

FirstFrame::~FirstFrame() {
  DisconnectClock();
  if (bound_) g_source_remove(bound_);
  if (idle_) g_source_remove(idle_);
  g_signal_handlers_disconnect_by_data(window_.get(), this);
}

void FirstFrame::OnMap(FirstFrame* self) {
  self->DisconnectClock();
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(self->window_.get()));
  if (!clock) {
    self->Finish(true);
    return;
  }
  self->clock_ = GRef<GdkFrameClock>::Ref(clock);
  self->paint_handler_ = g_signal_connect(clock, "after-paint", G_CALLBACK(OnAfterPaint), self);
  gtk_widget_queue_draw(GTK_WIDGET(self->window_.get()));
}

void FirstFrame::OnAfterPaint(GdkFrameClock*, FirstFrame* self) {
  self->Finish(true);
}

void FirstFrame::Finish(bool drawn) {
  DisconnectClock();
  if (idle_ || !done_) return;
  drawn_ = drawn;
  // Not from inside the frame clock's paint: what done shows is made from the main loop.
  idle_ = g_idle_add_once(
      [](gpointer data) {
        auto* self = static_cast<FirstFrame*>(data);
        self->idle_ = 0;
        const Done done = std::exchange(self->done_, nullptr);
        const bool drawn = self->drawn_;
        g_signal_handlers_disconnect_by_data(self->window_.get(), self);
        if (self->bound_) g_source_remove(std::exchange(self->bound_, 0));
        done(drawn);  // may destroy self
      },
      this);
}

void FirstFrame::DisconnectClock() {
  if (!clock_) return;
  g_signal_handler_disconnect(clock_.get(), paint_handler_);
  paint_handler_ = 0;
  clock_.reset();
}

}  // namespace cobalune
