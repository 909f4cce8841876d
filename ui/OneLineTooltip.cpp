#include "OneLineTooltip.h"

#include <algorithm>

#include "WorkArea.h"

namespace cobalune {
namespace {

gboolean OnQueryTooltip(GtkWidget* widget, int, int, gboolean, GtkTooltip* tooltip, gpointer) {
  const char* text = gtk_widget_get_tooltip_text(widget);
  if (!text || !*text) return FALSE;
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  // As wide as the text asks, up to the screen's width less a margin either side.
  int natural = 0;
  gtk_label_set_wrap(GTK_LABEL(label), FALSE);
  gtk_widget_measure(label, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr, nullptr);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  int room = natural;
  if (GtkRoot* root = gtk_widget_get_root(widget))
    if (const auto area = WorkArea(GTK_WIDGET(root))) room = std::min(natural, area->width - 32);
  gtk_widget_set_size_request(label, std::max(room, 1), -1);
  gtk_tooltip_set_custom(tooltip, label);
  return TRUE;
}

}  // namespace

void ShowTooltipOnOneLine(GtkWidget* widget) {
  g_signal_connect(widget, "query-tooltip", G_CALLBACK(OnQueryTooltip), nullptr);
}

}  // namespace cobalune
