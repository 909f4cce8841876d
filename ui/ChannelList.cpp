/*
 * Gives a drop-down's pop-up rows and its button names for a screen reader. NameChannelList
 * installs a factory whose setup step makes an empty label for a row and whose bind step fills it
 * and names the row around it. NameButton names the button separately, at once and again when the
 * selection changes.
 */
#include "ChannelList.h"

#include <string>

#include "GRef.h"

namespace cobalune {

namespace {

const char* ItemText(gpointer item) {
  // A null item, which the drop-down returns when nothing is selected, fails this check and gives
  // an empty text.
  return GTK_IS_STRING_OBJECT(item) ? gtk_string_object_get_string(GTK_STRING_OBJECT(item)) : "";
}

void SetUpItem(GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_list_item_set_child(item, label);
}

void BindItem(GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
  GtkWidget* label = gtk_list_item_get_child(item);
  const char* text = ItemText(gtk_list_item_get_item(item));
  gtk_label_set_text(GTK_LABEL(label), text);
  // The row around the label is what a screen reader lands on; this GTK gives it no name of its
  // own.
  if (GtkWidget* row = gtk_widget_get_parent(label))
    gtk_accessible_update_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_LABEL, text, -1);
}

void NameButton(GtkDropDown* list, GParamSpec*, gpointer label) {
  GtkWidget* button = gtk_widget_get_first_child(GTK_WIDGET(list));
  if (!button) return;
  std::string name = gtk_label_get_text(GTK_LABEL(label));
  name += ItemText(gtk_drop_down_get_selected_item(list));
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 name.c_str(), -1);
}

}  // namespace

void NameChannelList(GtkDropDown* list, GtkLabel* label) {
  auto factory = GRef<GtkListItemFactory>::Adopt(gtk_signal_list_item_factory_new());
  g_signal_connect(factory.get(), "setup", G_CALLBACK(SetUpItem), nullptr);
  g_signal_connect(factory.get(), "bind", G_CALLBACK(BindItem), nullptr);
  gtk_drop_down_set_list_factory(list, factory.get());
  // Only a change raises this signal, hence the direct call below for the first name. The handler
  // is tied to the label and goes with it, since NameButton reads the label each time.
  g_signal_connect_object(list, "notify::selected", G_CALLBACK(NameButton), label,
                          GConnectFlags(0));
  NameButton(list, nullptr, label);
}

}  // namespace cobalune
