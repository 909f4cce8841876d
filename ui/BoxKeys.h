// The keys every box of the launcher's answers the same way: Enter confirms, Escape cancels,
// with neither Ctrl nor Alt held (those are the field's own). The box's key controller takes
// them in the bubble phase, so an input method composing in a field has had them first.
#pragma once

#include <gtk/gtk.h>

namespace cobalune {

enum class BoxKey { kNone, kConfirm, kCancel };

inline BoxKey BoxKeyOf(guint key, GdkModifierType state) {
  if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK)) return BoxKey::kNone;
  switch (key) {
    case GDK_KEY_Escape:
      return BoxKey::kCancel;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return BoxKey::kConfirm;
    default:
      return BoxKey::kNone;
  }
}

}  // namespace cobalune
