#include "Settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string_view>

#include "DesktopIdentity.h"
#include "ErrorBox.h"
#include "Layout.h"
#include "ProfileFile.h"
#include "SystemConfig.h"
#include "TextScale.h"

namespace cobalune {

namespace {

constexpr char kSelfKey[] = "cobalune-settings-dialog";

// An edit box's own colour, which edTitleColor keeps until a colour is read or picked.
constexpr TColor kEditBoxColor = TColor(0xFF000005);  // clWindow

// The text without the control characters and blanks (bytes below 33) at either end.
std::string TrimControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) < 33) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 33) text.remove_suffix(1);
  return std::string(text);
}

uint8_t ToByte(double channel) {
  return static_cast<uint8_t>(std::lround(std::clamp(channel, 0.0, 1.0) * 255.0));
}

}  // namespace

TfrmSettings::TfrmSettings(GtkWindow* owner, const Settings& settings)
    : FSettings(settings), FTitleColor(kEditBoxColor) {
  FBuilder = LoadLayout("settings.ui", {{"btnSelectColorClick", G_CALLBACK(OnSelectColorClicked)},
                                        {"btnOkClick", G_CALLBACK(OnOkClicked)},
                                        {"btnCancelClick", G_CALLBACK(OnCancelClicked)},
                                        {"dColorResponse", G_CALLBACK(OnColorResponse)}});
  FWindow = GRef<GtkWindow>::Ref(GTK_WINDOW(Control("frmSettings")));
  dColor = GRef<GtkWindow>::Ref(GTK_WINDOW(Control("dColor")));
  g_object_set_data(G_OBJECT(FWindow.get()), kSelfKey, this);
  g_object_set_data(G_OBJECT(dColor.get()), kSelfKey, this);
  g_signal_connect(FWindow.get(), "close-request", G_CALLBACK(OnCloseRequest), this);
  g_signal_connect(FWindow.get(), "unrealize", G_CALLBACK(OnUnrealize), this);
  if (owner) gtk_window_set_transient_for(FWindow.get(), owner);
  // Not the application's windows: this object, and the picker with it, may outlive the login
  // window, and the application would run on while they live.
  NameForDesktop(FWindow.get());
  NameForDesktop(dColor.get());
  // Larger text gets a larger dialog, so that nothing is cut off, also when the desktop's text
  // scale changes while it is open.
  FTextScale =
      std::make_unique<TextScaleFollower>(GTK_WIDGET(FWindow.get()), Control("clientArea"));

  FTitleColorStyle = GRef<GtkCssProvider>::Adopt(gtk_css_provider_new());
  gtk_style_context_add_provider(gtk_widget_get_style_context(Control("edTitleColor")),
                                 GTK_STYLE_PROVIDER(FTitleColorStyle.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  SetTitleColor(FTitleColor);

  try {
    FormCreate();
  } catch (const std::exception& error) {
    FCreateError = error.what();
  }
}

TfrmSettings::~TfrmSettings() {
  FTextScale.reset();
  if (FCloseSource) g_source_remove(FCloseSource);
  if (dColor) {
    g_object_set_data(G_OBJECT(dColor.get()), kSelfKey, nullptr);
    gtk_window_destroy(dColor.get());
  }
  if (FWindow) {
    g_object_set_data(G_OBJECT(FWindow.get()), kSelfKey, nullptr);
    g_signal_handlers_disconnect_by_data(FWindow.get(), this);
    if (!FDestroyed) gtk_window_destroy(FWindow.get());
  }
}

void TfrmSettings::ShowModal(CloseHandler on_close) {
  FOnClose = std::move(on_close);
  FModalResult = mrNone;
  FClosed = false;
  gtk_window_present(FWindow.get());
  // The creation event's error is reported over the open dialog, where it can be answered.
  if (!FCreateError.empty()) {
    const std::string message = std::move(FCreateError);
    FCreateError.clear();
    ShowErrorBox(FWindow.get(), message);
  }
}

GtkWidget* TfrmSettings::Control(const char* id) const {
  return GTK_WIDGET(gtk_builder_get_object(FBuilder.get(), id));
}

void TfrmSettings::SetTitleColor(TColor color) {
  FTitleColor = color;
  const uint32_t rgb = ColorToRgb(color) & 0xFFFFFF;
  char css[96];
  snprintf(css, sizeof css, "entry { background-color: #%06X; background-image: none; }",
           static_cast<unsigned>(rgb));
  gtk_css_provider_load_from_data(FTitleColorStyle.get(), css, -1);
  // The field shows its colour only as a background: a screen reader reads its text form.
  gtk_accessible_update_property(GTK_ACCESSIBLE(Control("edTitleColor")),
                                 GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, ColorToString(color).c_str(),
                                 -1);
}

void TfrmSettings::FormCreate() {
  // The title as the launcher shows it: the user's, or the system-wide one.
  const TLayeredIni ini(ConfigFileName(FSettings), SystemConfigFileName());
  GtkEntry* edTitle = GTK_ENTRY(Control("edTitle"));
  GCharPtr title(g_utf8_make_valid(ini.ReadString("Custom", "Title", "").c_str(), -1));
  // The length limit is for typing: a longer stored title is shown whole.
  const glong length = g_utf8_strlen(title.get(), -1);
  if (length > gtk_entry_get_max_length(edTitle)) gtk_entry_set_max_length(edTitle, int(length));
  gtk_editable_set_text(GTK_EDITABLE(edTitle), title.get());
  SetTitleColor(StringToColor(ini.ReadString("Custom", "TitleColor", "clBlack")));
}

void TfrmSettings::btnSelectColorClick() {
  // dColor keeps its own colour between uses; a new dialog's picker starts from black.
  gtk_window_present(dColor.get());
}

void TfrmSettings::dColorResponse(int response) {
  gtk_widget_set_visible(GTK_WIDGET(dColor.get()), FALSE);
  if (response != GTK_RESPONSE_OK) return;
  GdkRGBA picked;
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dColor.get()), &picked);
  SetTitleColor(RgbToColor(ToByte(picked.red), ToByte(picked.green), ToByte(picked.blue)));
}

void TfrmSettings::btnOkClick() {
  const std::string title = TrimControls(gtk_editable_get_text(GTK_EDITABLE(Control("edTitle"))));
  const std::string colorText = ColorToString(FTitleColor);
  {
    TIniFile ini(ConfigFileName(FSettings));
    ini.WriteString("Custom", "Title", title);
    ini.WriteString("Custom", "TitleColor", colorText);
  }
  CloseWith(mrOk);
}

void TfrmSettings::btnCancelClick() {
  CloseWith(mrCancel);
}

void TfrmSettings::CloseWith(TModalResult result) {
  FModalResult = result;
  FinishModal();
}

void TfrmSettings::FinishModal() {
  if (FClosed) return;
  FClosed = true;
  gtk_widget_set_visible(GTK_WIDGET(dColor.get()), FALSE);
  if (!FDestroyed) gtk_widget_set_visible(GTK_WIDGET(FWindow.get()), FALSE);
  // The close handler may destroy the dialog, so it runs outside the dialog's own events.
  FCloseSource = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<TfrmSettings*>(data);
        self->FCloseSource = 0;
        CloseHandler done = std::move(self->FOnClose);
        self->FOnClose = nullptr;
        if (done) done(self->FModalResult);
        return G_SOURCE_REMOVE;
      },
      this);
}

TfrmSettings* TfrmSettings::From(gpointer object) {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(object));
  return root ? static_cast<TfrmSettings*>(g_object_get_data(G_OBJECT(root), kSelfKey)) : nullptr;
}

void TfrmSettings::OnSelectColorClicked(GtkButton* button, gpointer) {
  if (TfrmSettings* self = From(button))
    RunEvent(self->Window(), [self] { self->btnSelectColorClick(); });
}

void TfrmSettings::OnOkClicked(GtkButton* button, gpointer) {
  if (TfrmSettings* self = From(button)) RunEvent(self->Window(), [self] { self->btnOkClick(); });
}

void TfrmSettings::OnCancelClicked(GtkButton* button, gpointer) {
  if (TfrmSettings* self = From(button))
    RunEvent(self->Window(), [self] { self->btnCancelClick(); });
}

void TfrmSettings::OnColorResponse(GtkDialog* dialog, int response, gpointer) {
  if (TfrmSettings* self = From(dialog))
    RunEvent(self->Window(), [self, response] { self->dColorResponse(response); });
}

gboolean TfrmSettings::OnCloseRequest(GtkWindow*, TfrmSettings* self) {
  // Closing by the frame or by Escape: the result is Cancel unless one was set.
  if (self->FModalResult == mrNone) self->FModalResult = mrCancel;
  self->FinishModal();
  return TRUE;  // the dialog's owner destroys it
}

void TfrmSettings::OnUnrealize(GtkWindow* window, TfrmSettings* self) {
  // GTK destroys the dialog with the login window; the dialog stays alive for its owner, but
  // is no longer a window: it ends as if cancelled.
  if (IsToplevel(window)) return;
  self->FDestroyed = true;
  // GTK would otherwise keep pointing at the login window after it is gone.
  gtk_window_set_transient_for(window, nullptr);
  if (self->FModalResult == mrNone) self->FModalResult = mrCancel;
  self->FinishModal();
}

}  // namespace cobalune
