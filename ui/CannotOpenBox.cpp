#include "CannotOpenBox.h"

#include <algorithm>
#include <vector>

#include "DesktopIdentity.h"

namespace cobalune {
namespace {

constexpr int kCopyResponse = 1;
constexpr char kStateKey[] = "cobalune-addresses";
// Long addresses wrap at about this many characters instead of widening the box.
constexpr int kAddressWidthChars = 56;
constexpr int kMargin = 10;
// A box lists at most this many addresses; a page that fails more at once is in the log.
constexpr size_t kMaxAddresses = 10;

// The addresses a box lists, and the box that holds their labels (the dialog owns it).
struct BoxState {
  std::vector<std::string> addresses;
  GtkWidget* list = nullptr;
};

BoxState* StateOf(GtkWindow* box) {
  return static_cast<BoxState*>(g_object_get_data(G_OBJECT(box), kStateKey));
}

void OnResponse(GtkDialog* dialog, int response, gpointer) {
  if (response == kCopyResponse) {
    // Every address listed, one a line.
    std::string text;
    for (const std::string& address : StateOf(GTK_WINDOW(dialog))->addresses)
      text += (text.empty() ? "" : "\n") + address;
    gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(dialog)), text.c_str());
    return;  // the box stays, so the user can still read the address
  }
  gtk_window_destroy(GTK_WINDOW(dialog));
}

void AppendAddressLabel(GtkWidget* list, const std::string& url) {
  GtkWidget* address = gtk_label_new(url.c_str());
  gtk_label_set_selectable(GTK_LABEL(address), TRUE);
  gtk_label_set_wrap(GTK_LABEL(address), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(address), PANGO_WRAP_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(address), kAddressWidthChars);
  gtk_box_append(GTK_BOX(list), address);
}

}  // namespace

GtkWindow* ShowCannotOpenBox(GtkWindow* parent, const std::string& url) {
  // The text is passed as an argument, never as a format string.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_OTHER,
      GTK_BUTTONS_NONE, "%s", kCannotOpenText);
  gtk_window_set_title(GTK_WINDOW(dialog), kCannotOpenTitle);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  JoinDesktopApplication(GTK_WINDOW(dialog));
  auto* state = new BoxState{{url}, gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)};
  g_object_set_data_full(G_OBJECT(dialog), kStateKey, state,
                         [](gpointer data) { delete static_cast<BoxState*>(data); });
  AppendAddressLabel(state->list, url);
  GtkWidget* message = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  gtk_box_append(GTK_BOX(message), state->list);
  // Room around the texts, so the address does not run into the window's edge.
  gtk_widget_set_margin_top(message, kMargin);
  gtk_widget_set_margin_bottom(message, kMargin);
  gtk_widget_set_margin_start(message, 2 * kMargin);
  gtk_widget_set_margin_end(message, 2 * kMargin);

  gtk_dialog_add_button(GTK_DIALOG(dialog), kCopyAddressButton, kCopyResponse);
  GtkWidget* close = gtk_dialog_add_button(GTK_DIALOG(dialog), kCloseButton, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
  // Enter closes the box; the address is not selected until the user selects it.
  gtk_widget_grab_focus(close);
  return GTK_WINDOW(dialog);
}

void AddToCannotOpenBox(GtkWindow* box, const std::string& url) {
  BoxState* state = StateOf(box);
  if (!state) return;
  auto& addresses = state->addresses;
  if (addresses.size() >= kMaxAddresses ||
      std::find(addresses.begin(), addresses.end(), url) != addresses.end())
    return;
  addresses.push_back(url);
  AppendAddressLabel(state->list, url);
}

}  // namespace cobalune
