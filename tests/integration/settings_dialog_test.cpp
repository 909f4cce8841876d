// The title settings dialog in real windows, opened from the login window's settings button
// and driven the way a user would: what it reads, what it writes to config.ini, and what the
// login window's header shows afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Fixture.h"
#include "MainWindow.h"
#include "Settings.h"
#include "TextForms.h"
#include "Utils.h"
#include "XInput.h"

namespace cobalune {
namespace {

using fixture::RunUntil;

// The non-zero top byte sets this apart from the 0x00BBGGRR colours used elsewhere in these tests,
// so a dialog still showing its field's own colour can't be mistaken for one that loaded a stored
// colour.
constexpr TColor kClWindow = TColor(0xFF000005);

// The visible error boxes ("Cobalune" message dialogs).
std::vector<GtkWindow*> ErrorBoxes() {
  // The returned pointers are borrowed: GTK keeps a toplevel alive until it is destroyed, so a
  // pointer must not be used once its box has been answered or destroyed. The vector is a
  // snapshot, so call this again to see later changes.
  std::vector<GtkWindow*> boxes;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    // g_list_model_get_item hands over a new reference; adopting it releases it at the end of each
    // pass. Without that the windows would never be freed.
    auto window = GRef<GtkWindow>::Adopt(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
    const char* title = gtk_window_get_title(window.get());
    // A window without a title returns null here, so the pointer is tested before it is made into
    // a string.
    if (GTK_IS_MESSAGE_DIALOG(window.get()) && gtk_widget_get_visible(GTK_WIDGET(window.get())) &&
        title && std::string(title) == "Cobalune")
      boxes.push_back(window.get());
  }
  return boxes;
}

// g_object_get returns a newly allocated copy of the string, which the GCharPtr frees after the
// result has been built. A box without text gives an empty string.
std::string MessageOf(GtkWindow* box) {
  gchar* text = nullptr;
  g_object_get(box, "text", &text, nullptr);
  GCharPtr owned(text);
  return text ? text : "";
}

// The foreground colour of a label's text, as 0xRRGGBB.
std::optional<uint32_t> LabelColor(GtkLabel* label) {
  // The attribute list still belongs to the label and is not freed here. A label without
  // attributes, or without a foreground among them, gives nullopt, which compares unequal to any
  // expected colour.
  PangoAttrList* attributes = gtk_label_get_attributes(label);
  if (!attributes) return std::nullopt;
  std::optional<uint32_t> rgb;
  // Unlike the attribute list, this GSList and the attributes in it are copies owned by the
  // caller, hence the full free after the loop.
  GSList* list = pango_attr_list_get_attributes(attributes);
  for (GSList* item = list; item; item = item->next) {
    auto* attribute = static_cast<PangoAttribute*>(item->data);
    if (attribute->klass->type == PANGO_ATTR_FOREGROUND) {
      const PangoColor& color = reinterpret_cast<PangoAttrColor*>(attribute)->color;
      // Pango channels have 16 bits, so the upper byte of each is kept: red 0x5959 becomes 0x59.
      // With several foreground attributes the last one wins.
      rgb = (uint32_t{color.red} >> 8) << 16 | (uint32_t{color.green} >> 8) << 8 |
            (uint32_t{color.blue} >> 8);
    }
  }
  g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
  return rgb;
}

// Each test gets its own folder and login window. Tests set up config.ini, open the dialog with
// OpenDialog, act on its controls, and use WaitForDialogGone before checking what closing has left
// behind.
class SettingsDialogTest : public fixture::GuiTest {
 protected:
  void SetUp() override {
    fixture::GuiTest::SetUp();
    // The trailing slash is required because ConfigPath simply appends the file name. The folder
    // is set before the login window is created on these settings.
    settings_.AppDir = TestDir().string() + "/";
    login_ = std::make_unique<MainWindow>(nullptr, settings_);
  }

  void TearDown() override {
    // A failed assertion can leave an error box open, so the boxes go before the windows they may
    // be transient for. The loop runs over a snapshot, so destroying boxes doesn't disturb it.
    for (GtkWindow* box : ErrorBoxes()) gtk_window_destroy(box);
    // The login window works on settings_, so it goes before FinalizeUtils is called on them. A
    // test may have reset it already, which does no harm.
    login_.reset();
    FinalizeUtils(settings_);
    fixture::GuiTest::TearDown();
  }

  // Built from AppDir on each call, so it follows a test that redirects the folder later.
  std::string ConfigPath() const { return settings_.AppDir + "config.ini"; }
  void WriteConfig(const std::string& text) const { fixture::WriteFile(ConfigPath(), text); }
  std::string Config() const { return fixture::ReadFile(ConfigPath()); }

  // Shows the configured title in the header, as the start-up does.
  void ApplyConfiguredTitle() {
    // The login window is created in SetUp, before the test writes its config.ini, so the file has
    // to be loaded explicitly before the title is applied.
    LoadConfig(settings_);
    login_->Form().ApplyTitle();
  }
  GtkLabel* HeaderTitle() { return GTK_LABEL(login_->Control("lblTitle")); }
  std::string HeaderText() { return gtk_label_get_text(HeaderTitle()); }

  // The settings dialog the login window has open, null when none.
  TfrmSettings* Dialog() const { return login_ ? login_->SettingsDialog() : nullptr; }

  // Clicks the login window's settings button and waits for the dialog to show.
  TfrmSettings& OpenDialog() {
    // Emitting the signal runs its handlers before returning, so the dialog can be asked for on
    // the next line.
    g_signal_emit_by_name(login_->Control("btnSettings"), "clicked");
    TfrmSettings* dialog = Dialog();
    EXPECT_TRUE(dialog);
    // ASSERT macros need a void function, so an exception ends the test here instead of a null
    // dialog being dereferenced.
    if (!dialog) throw std::runtime_error("no settings dialog");
    EXPECT_TRUE(fixture::WaitForFrames(GTK_WIDGET(dialog->Window())));
    // Both of the dialog's windows are to be freed once it has closed.
    alive_windows_ = std::make_shared<int>(2);
    // Each opening gets a fresh counter, and each callback holds its own share of it. A window
    // freed late therefore still counts down valid memory, even after the fixture has moved on or
    // is gone.
    for (GtkWidget* window : {GTK_WIDGET(dialog->Window()), Control("dColor")})
      g_object_weak_ref(
          G_OBJECT(window),
          [](gpointer data, GObject*) {
            // Takes over the heap-allocated shared_ptr passed as data, so it is deleted when the
            // callback ends. A weak notification runs once per window, so nothing is deleted
            // twice.
            std::unique_ptr<std::shared_ptr<int>> count(static_cast<std::shared_ptr<int>*>(data));
            --**count;
          },
          new std::shared_ptr<int>(alive_windows_));
    return *dialog;
  }
  // Dereferences the dialog, so this and the helpers built on it may be used only while a dialog
  // is open.
  GtkWidget* Control(const char* id) const { return Dialog()->Control(id); }
  std::string TitleText() const { return gtk_editable_get_text(GTK_EDITABLE(Control("edTitle"))); }
  void SetTitleText(const char* text) const {
    gtk_editable_set_text(GTK_EDITABLE(Control("edTitle")), text);
  }
  // Whether the keyboard focus is on the control (an edit box's focus is on its text inside).
  bool HasFocus(GtkWindow* window, const char* id) const {
    GtkWidget* focus = gtk_window_get_focus(window);
    return focus && (focus == Control(id) || gtk_widget_is_ancestor(focus, Control(id)));
  }
  void Click(const char* id) const { g_signal_emit_by_name(Control(id), "clicked"); }
  // Waits until the login window has destroyed the closed dialog and its windows are freed.
  bool WaitForDialogGone() {
    // Both conditions matter: the login window may drop the dialog before its windows are freed.
    // Once login_ has been reset, Dialog() is null at once and the wait rests on the counter
    // alone. Without an earlier OpenDialog there is no counter and the condition can't become
    // true.
    return RunUntil([this] { return !Dialog() && alive_windows_ && *alive_windows_ == 0; });
  }

  // Declared before login_ so that it is destroyed after it. The login window uses this very
  // object, so changes a test makes here reach the dialog, and reloaded values can be read back
  // from it.
  Settings settings_;  // the program's, read from this test's folder
  std::unique_ptr<MainWindow> login_;
  // Starts at 2 for the dialog and its colour picker and reaches 0 when both are freed.
  std::shared_ptr<int> alive_windows_;
};

// The keyboard's round needs the dialog to be the active window, as it is when the user types: on
// an X server of the suite's own (--own-display), the dialog is given the keyboard focus first.
class SettingsDialogKeyboardTest : public SettingsDialogTest {};

TEST_F(SettingsDialogKeyboardTest, OpensModalOverTheLoginWindowWithItsLayout) {
  TfrmSettings& dialog = OpenDialog();
  GtkWindow* window = dialog.Window();
  fixture::XInput input;
  ASSERT_TRUE(input.Unavailable().empty()) << input.Unavailable();
  ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(window)));
  input.Focus(fixture::XInput::WindowOf(window));
  ASSERT_TRUE(fixture::RunUntil([&] { return gtk_window_is_active(window); }));
  ASSERT_TRUE(fixture::WaitUntilLaidOut(
      {Control("edTitle"), Control("btnSelectColor"), Control("btnOk"), Control("btnCancel")}));
  EXPECT_STREQ(gtk_window_get_title(window), "自定义设置");
  EXPECT_TRUE(gtk_window_get_modal(window));
  EXPECT_EQ(gtk_window_get_transient_for(window), login_->Window());
  EXPECT_FALSE(gtk_window_get_resizable(window));
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(window), "cobalune-dialog"));

  GtkWidget* client = gtk_window_get_child(window);
  EXPECT_EQ(gtk_widget_get_width(client), 405);
  EXPECT_EQ(gtk_widget_get_height(client), 183);
  struct Placement {
    const char* id;
    int left, top, width, height;
  };
  for (const Placement& control :
       {Placement{"edTitle", 97, 51, 216, 21}, Placement{"edTitleColor", 97, 82, 216, 21},
        Placement{"btnSelectColor", 320, 80, 57, 25}, Placement{"btnOk", 97, 128, 75, 25},
        Placement{"btnCancel", 184, 128, 75, 25}, Placement{"Label1", 24, 24, 168, 13},
        Placement{"Label2", 24, 56, 70, 13}, Placement{"Label3", 24, 84, 70, 13}}) {
    SCOPED_TRACE(control.id);
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(Control(control.id), client, &bounds));
    EXPECT_EQ(bounds.origin.x, control.left);
    EXPECT_EQ(bounds.origin.y, control.top);
    EXPECT_EQ(bounds.size.width, control.width);
    EXPECT_EQ(bounds.size.height, control.height);
  }

  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(Control("Label1"))), "请设置您公司的个性界面：");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(Control("Label2"))), "界面标题：");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(Control("Label3"))), "标题颜色：");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(Control("btnSelectColor"))), "选择");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(Control("btnOk"))), "确定");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(Control("btnCancel"))), "取消");
  EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(Control("edTitle"))), 30);
  EXPECT_FALSE(gtk_widget_get_sensitive(Control("edTitleColor")));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(Control("edTitleColor"))), "");

  // Keyboard order: edTitle, then the buttons (the disabled colour field is passed over).
  EXPECT_TRUE(HasFocus(window, "edTitle"));
  for (const char* next : {"btnSelectColor", "btnOk", "btnCancel", "edTitle"}) {
    SCOPED_TRACE(next);
    gtk_widget_child_focus(GTK_WIDGET(window), GTK_DIR_TAB_FORWARD);
    EXPECT_TRUE(HasFocus(window, next));
  }
}

TEST_F(SettingsDialogTest, ReadsTheTitleAndShowsTheColour) {
  // Stored colours have blue in the highest of the three bytes and red in the lowest: $0040BF59 is
  // blue 0x40, green 0xBF, red 0x59.
  WriteConfig("[Custom]\nTitle=Acme 公司\nTitleColor=$0040BF59\n");
  TfrmSettings& dialog = OpenDialog();
  EXPECT_EQ(TitleText(), "Acme 公司");
  EXPECT_EQ(dialog.TitleColor(), 0x0040BF59);

  ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(dialog.Window())));
  const auto png = fixture::ScreenshotPath("settings-dialog.png");
  ASSERT_TRUE(fixture::SaveScreenshot(GTK_WIDGET(dialog.Window()), png));
  // The colour field's inside shows the colour (0x59, 0xBF, 0x40 as red, green, blue).
  graphene_rect_t field;
  ASSERT_TRUE(
      gtk_widget_compute_bounds(Control("edTitleColor"), GTK_WIDGET(dialog.Window()), &field));
  // The bounds were computed relative to the window because the screenshot is of the whole window,
  // so the field's centre can be used directly as a pixel position.
  EXPECT_EQ(fixture::PixelAt(png, int(field.origin.x + field.size.width / 2),
                             int(field.origin.y + field.size.height / 2)),
            0x59BF40u);
}

TEST_F(SettingsDialogTest, TitleTypedIsLimitedTo30Characters) {
  OpenDialog();
  // 34 characters are entered, three runs of ten and four more. Each takes three bytes in UTF-8,
  // so the result also shows that the limit counts characters, not bytes.
  SetTitleText("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十多出来的");
  EXPECT_EQ(TitleText(), "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十");
}

TEST_F(SettingsDialogTest, LongerStoredTitleIsShownWhole) {
  // Ten characters over the entry's limit of 30: the limit applies to what is typed, not to what
  // is loaded.
  const std::string title(40, 'x');
  WriteConfig("[Custom]\nTitle=" + title + "\n");
  OpenDialog();
  EXPECT_EQ(TitleText(), title);
}

TEST_F(SettingsDialogTest, CancelWritesNothingAndLeavesTheHeader) {
  const std::string ini = "[Custom]\nTitle=Acme\nTitleColor=clRed\n";
  WriteConfig(ini);
  ApplyConfiguredTitle();
  TfrmSettings& dialog = OpenDialog();
  EXPECT_EQ(TitleText(), "Acme");
  EXPECT_EQ(dialog.TitleColor(), 0x0000FF);
  // Title and colour are both changed, so that cancelling has something of each to discard.
  SetTitleText("Other");
  dialog.SetTitleColor(0x00FF00);
  Click("btnCancel");
  ASSERT_TRUE(WaitForDialogGone());
  EXPECT_EQ(Config(), ini);
  EXPECT_EQ(HeaderText(), "Acme");
  // The same red as 0x0000FF above: LabelColor puts red in the highest byte, TColor in the lowest.
  EXPECT_EQ(LabelColor(HeaderTitle()), 0xFF0000u);
  EXPECT_TRUE(ErrorBoxes().empty());
}

TEST_F(SettingsDialogTest, ClosingByTheFrameWritesNothing) {
  TfrmSettings& dialog = OpenDialog();
  SetTitleText("Other");
  gtk_window_close(dialog.Window());
  // Read before the wait, since the dialog reference is no longer valid once the login window has
  // destroyed it.
  EXPECT_EQ(dialog.ModalResult(), mrCancel);
  ASSERT_TRUE(WaitForDialogGone());
  EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
  EXPECT_EQ(HeaderText(), "");
}

TEST_F(SettingsDialogTest, EscapeCancels) {
  TfrmSettings& dialog = OpenDialog();
  SetTitleText("Other");
  // The dialog's Escape shortcut, activated as a key press would.
  GtkShortcut* escape = nullptr;
  auto controllers =
      GRef<GListModel>::Adopt(gtk_widget_observe_controllers(GTK_WIDGET(dialog.Window())));
  // The outer loop stops at the first controller that has the shortcut. The raw pointer kept in
  // escape stays valid because the controller holds its own reference while the dialog is open.
  for (guint i = 0; i < g_list_model_get_n_items(controllers.get()) && !escape; ++i) {
    auto controller = GRef<GObject>::Adopt(G_OBJECT(g_list_model_get_item(controllers.get(), i)));
    if (!GTK_IS_SHORTCUT_CONTROLLER(controller.get())) continue;
    GListModel* shortcuts = G_LIST_MODEL(controller.get());
    for (guint j = 0; j < g_list_model_get_n_items(shortcuts); ++j) {
      auto shortcut = GRef<GtkShortcut>::Adopt(GTK_SHORTCUT(g_list_model_get_item(shortcuts, j)));
      GtkShortcutTrigger* trigger = gtk_shortcut_get_trigger(shortcut.get());
      // Modifiers must be 0, so a combination such as Ctrl+Escape isn't taken for the plain key.
      if (GTK_IS_KEYVAL_TRIGGER(trigger) &&
          gtk_keyval_trigger_get_keyval(GTK_KEYVAL_TRIGGER(trigger)) == GDK_KEY_Escape &&
          gtk_keyval_trigger_get_modifiers(GTK_KEYVAL_TRIGGER(trigger)) == 0)
        escape = shortcut.get();
    }
  }
  ASSERT_NE(escape, nullptr);
  EXPECT_TRUE(gtk_shortcut_action_activate(gtk_shortcut_get_action(escape),
                                           GTK_SHORTCUT_ACTION_EXCLUSIVE,
                                           GTK_WIDGET(dialog.Window()), nullptr));
  EXPECT_EQ(dialog.ModalResult(), mrCancel);
  ASSERT_TRUE(WaitForDialogGone());
  EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
}

TEST_F(SettingsDialogTest, OkWithoutChangesWritesTheTrimmedTitleAndClBlack) {
  // The quotes preserve the blanks at both ends when the value is read, so there is something for
  // OK to trim.
  WriteConfig("[Custom]\nTitle=\"  Acme Ltd \t\"\n");
  TfrmSettings& dialog = OpenDialog();
  EXPECT_EQ(TitleText(), "  Acme Ltd \t");
  Click("btnOk");
  EXPECT_EQ(dialog.ModalResult(), mrOk);
  ASSERT_TRUE(WaitForDialogGone());
  // The quotes are gone along with the blanks, and a TitleColor line is added although the file
  // had none.
  EXPECT_EQ(Config(), "[Custom]\nTitle=Acme Ltd\nTitleColor=clBlack\n");
  EXPECT_EQ(HeaderText(), "Acme Ltd");
  EXPECT_EQ(LabelColor(HeaderTitle()), 0x000000u);
  EXPECT_TRUE(ErrorBoxes().empty());
}

TEST_F(SettingsDialogTest, BlanksOnlyTitleIsWrittenEmptyAndEmptiesTheHeader) {
  WriteConfig("[Custom]\nTitle=Acme\nTitleColor=clNavy\n");
  ApplyConfiguredTitle();
  ASSERT_EQ(HeaderText(), "Acme");
  OpenDialog();
  SetTitleText(" \t   ");
  Click("btnOk");
  ASSERT_TRUE(WaitForDialogGone());
  EXPECT_EQ(Config(), "[Custom]\nTitle=\nTitleColor=clNavy\n");
  EXPECT_EQ(HeaderText(), "");
  EXPECT_EQ(settings_.CustomTitle, "");
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(HeaderTitle())));

  // A title given to the empty header shows.
  OpenDialog();
  SetTitleText("Acme");
  Click("btnOk");
  ASSERT_TRUE(WaitForDialogGone());
  EXPECT_EQ(HeaderText(), "Acme");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(HeaderTitle())));
  gtk_window_present(login_->Window());
  ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(login_->Window()), 2));
  EXPECT_GT(gtk_widget_get_width(GTK_WIDGET(HeaderTitle())), 0);
}

TEST_F(SettingsDialogTest, PickedColourIsWrittenInHexAndShownInTheHeader) {
  WriteConfig("[Custom]\nTitle=Acme\n");
  TfrmSettings& dialog = OpenDialog();
  GtkWidget* picker = Control("dColor");

  // The picker starts from black, not from the current colour.
  dialog.SetTitleColor(0x0000FF);
  Click("btnSelectColor");
  ASSERT_TRUE(fixture::WaitForFrames(picker));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(picker)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(picker)), dialog.Window());
  GdkRGBA start;
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(picker), &start);
  EXPECT_EQ(start.red, 0.0);
  EXPECT_EQ(start.green, 0.0);
  EXPECT_EQ(start.blue, 0.0);

  // Cancelling the picker keeps the colour.
  const GdkRGBA ignored = {1.0, 1.0, 0.0, 1.0};
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(picker), &ignored);
  gtk_dialog_response(GTK_DIALOG(picker), GTK_RESPONSE_CANCEL);
  EXPECT_FALSE(gtk_widget_get_visible(picker));
  EXPECT_EQ(dialog.TitleColor(), 0x0000FF);

  // A colour without an identifier, picked and confirmed.
  Click("btnSelectColor");
  ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_visible(picker); }));
  // GdkRGBA channels run from 0 to 1, so each byte is divided by 255. The dialog must turn them
  // back into exactly 0x0040BF59.
  const GdkRGBA picked = {0x59 / 255.0, 0xBF / 255.0, 0x40 / 255.0, 1.0};
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(picker), &picked);
  gtk_dialog_response(GTK_DIALOG(picker), GTK_RESPONSE_OK);
  EXPECT_FALSE(gtk_widget_get_visible(picker));
  EXPECT_EQ(dialog.TitleColor(), 0x0040BF59);

  Click("btnOk");
  ASSERT_TRUE(WaitForDialogGone());
  EXPECT_EQ(Config(), "[Custom]\nTitle=Acme\nTitleColor=$0040BF59\n");
  EXPECT_EQ(HeaderText(), "Acme");
  EXPECT_EQ(settings_.CustomTitleColor, 0x0040BF59);
  EXPECT_EQ(LabelColor(HeaderTitle()), ColorToRgb(0x0040BF59));
  // Repeats the check against a literal, so that it doesn't depend on ColorToRgb, which both sides
  // could otherwise share.
  EXPECT_EQ(LabelColor(HeaderTitle()), 0x59BF40u);
}

TEST_F(SettingsDialogTest, BadStoredColourIsReportedAndTheDialogOpensWithTheTitle) {
  // Neither a colour identifier nor a number, so reading the colour fails while the title is still
  // usable.
  WriteConfig("[Custom]\nTitle=Acme\nTitleColor=purplish\n");
  TfrmSettings& dialog = OpenDialog();
  ASSERT_TRUE(RunUntil([] { return !ErrorBoxes().empty(); }));
  const std::vector<GtkWindow*> boxes = ErrorBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(MessageOf(boxes[0]), "'purplish' is not a valid integer value.");
  EXPECT_EQ(gtk_window_get_transient_for(boxes[0]), dialog.Window());

  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(dialog.Window())));
  EXPECT_FALSE(dialog.Closed());
  EXPECT_EQ(TitleText(), "Acme");
  EXPECT_EQ(dialog.TitleColor(), kClWindow);  // the field's own colour

  ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(boxes[0])));
  EXPECT_TRUE(fixture::SaveScreenshot(GTK_WIDGET(boxes[0]),
                                      fixture::ScreenshotPath("settings-bad-colour.png")));
  gtk_dialog_response(GTK_DIALOG(boxes[0]), GTK_RESPONSE_OK);
  ASSERT_TRUE(RunUntil([] { return ErrorBoxes().empty(); }));
  Click("btnCancel");
  ASSERT_TRUE(WaitForDialogGone());
  // Cancelling leaves even the unreadable colour in the file as it was.
  EXPECT_EQ(Config(), "[Custom]\nTitle=Acme\nTitleColor=purplish\n");
}

TEST_F(SettingsDialogTest, UnwritableConfigIsReportedAndTheDialogStaysOpen) {
  // A folder below a regular file cannot exist, not even for root.
  fixture::WriteFile(TestDir() / "plain-file", "");
  // Changed after the login window was created, which works because the window shares settings_.
  // The parent of the config folder is now a regular file.
  settings_.AppDir = (TestDir() / "plain-file" / "app").string() + "/";
  TfrmSettings& dialog = OpenDialog();
  SetTitleText("Acme");
  Click("btnOk");

  ASSERT_TRUE(RunUntil([] { return !ErrorBoxes().empty(); }));
  const std::vector<GtkWindow*> boxes = ErrorBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(MessageOf(boxes[0]), "Unable to write to " + ConfigPath() + ".");
  EXPECT_EQ(dialog.ModalResult(), mrNone);
  EXPECT_FALSE(dialog.Closed());
  // Keeps the main loop running for a while, so that a dialog closed by deferred work would be
  // noticed before the checks that it is still open.
  fixture::RunFor(std::chrono::milliseconds(100));
  ASSERT_TRUE(Dialog());
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(dialog.Window())));
  EXPECT_EQ(TitleText(), "Acme");

  gtk_dialog_response(GTK_DIALOG(boxes[0]), GTK_RESPONSE_OK);
  ASSERT_TRUE(RunUntil([] { return ErrorBoxes().empty(); }));
  Click("btnCancel");
  ASSERT_TRUE(WaitForDialogGone());
  EXPECT_EQ(HeaderText(), "");
}

TEST_F(SettingsDialogTest, ReloadErrorAfterOkIsReportedAndTheHeaderKeepsItsTitle) {
  WriteConfig("[System]\nChannelIndex=two\n[Custom]\nTitle=Acme\n");
  // Set directly, because loading this config.ini would fail on ChannelIndex. 0x000080 is a dark
  // red, seen below as 0x800000.
  login_->SetTitle("Before", 0x000080);
  OpenDialog();
  SetTitleText("New title");
  Click("btnOk");
  ASSERT_TRUE(WaitForDialogGone());
  // Saving succeeds and leaves the [System] section untouched; only the reload that follows trips
  // over it.
  EXPECT_EQ(Config(),
            "[System]\nChannelIndex=two\n[Custom]\nTitle=New title\nTitleColor=clBlack\n");
  ASSERT_TRUE(RunUntil([] { return !ErrorBoxes().empty(); }));
  const std::vector<GtkWindow*> boxes = ErrorBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(MessageOf(boxes[0]), "'two' is not a valid integer value.");
  // The dialog is already gone, so the error box belongs to the login window.
  EXPECT_EQ(gtk_window_get_transient_for(boxes[0]), login_->Window());
  EXPECT_EQ(HeaderText(), "Before");
  EXPECT_EQ(LabelColor(HeaderTitle()), 0x800000u);
}

TEST_F(SettingsDialogTest, OneDialogAtATime) {
  TfrmSettings& dialog = OpenDialog();
  g_signal_emit_by_name(login_->Control("btnSettings"), "clicked");
  // The second click must leave the same dialog in place, neither replacing it nor adding another.
  EXPECT_EQ(Dialog(), &dialog);
  Click("btnCancel");
  ASSERT_TRUE(WaitForDialogGone());
  // And a new one each time.
  OpenDialog();
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(Dialog()->Window())));
}

TEST_F(SettingsDialogTest, ClosingTheLoginWindowTakesTheDialogAlong) {
  OpenDialog();
  // Reset with the dialog still open: its windows must be freed too, and nothing may be saved on
  // the way.
  login_.reset();
  ASSERT_TRUE(WaitForDialogGone());
  EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
}

}  // namespace
}  // namespace cobalune
