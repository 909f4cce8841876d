// Windows built from the layouts compiled into the program.
#pragma once

#include <gtk/gtk.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "GRef.h"

namespace cobalune {

// A file of the program's resource bundle, by its name ("pictures/gear.png").
std::string ResourcePath(const char* name);

// Builds a layout ("main.ui"), binding its handlers by name; an unknown handler name or a
// broken layout fails loudly, since both are faults of the build. Applies the program's style
// sheet to the display the first time, with its dark sheet over it whenever GTK draws with a
// dark theme.
GRef<GtkBuilder> LoadLayout(const char* name,
                            std::initializer_list<std::pair<const char*, GCallback>> handlers);

// Whether the window is still one of the application's windows (not destroyed).
bool IsToplevel(GtkWindow* window);

}  // namespace cobalune
