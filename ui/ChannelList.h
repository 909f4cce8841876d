// The header's channel list as a screen reader meets it: its items by their channel names, and
// its button by the label and the channel it shows.
#pragma once

#include <gtk/gtk.h>

namespace cobalune {

// Names the items of the list's pop-up after their text, and the list's button after the
// label and the selected item ("登录通道：默认通道"), kept up to date. Call once.
void NameChannelList(GtkDropDown* list, GtkLabel* label);

}  // namespace cobalune
