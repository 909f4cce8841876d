#include "ZoomKeeper.h"

#include "PageZoom.h"

namespace cobalune {

ZoomKeeper::ZoomKeeper(const Settings& settings)
    : settings_(settings), writer_([](const std::string& message) {
        // The zoom still applies; it is only not kept for the next start.
        g_warning("page zoom not kept: %s", message.c_str());
      }) {}

ZoomKeeper::~ZoomKeeper() {
  if (timer_) {
    g_source_remove(timer_);
    WriteDue();
  }
  // writer_ ends next, after the last write.
}

void ZoomKeeper::Keep(int percent) {
  due_ = percent;
  if (timer_) g_source_remove(timer_);
  timer_ = g_timeout_add(static_cast<guint>(kQuietPeriod.count()), OnQuiet, this);
}

gboolean ZoomKeeper::OnQuiet(gpointer data) {
  auto* self = static_cast<ZoomKeeper*>(data);
  self->timer_ = 0;
  self->WriteDue();
  return G_SOURCE_REMOVE;
}

void ZoomKeeper::WriteDue() {
  // The file's name is taken now, on the window's thread, which alone changes the settings.
  writer_.Post([file = ConfigFileName(settings_), percent = due_] { SaveZoom(file, percent); });
}

}  // namespace cobalune
