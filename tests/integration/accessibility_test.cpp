// What a screen reader learns of the login window, the settings dialog and the password prompt:
// each control's role, its name (a label of its own, or the label it is tied to) and the colour
// field's colour, as GTK hands them to the accessibility bus.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AuthPrompt.h"
#include "Fixture.h"
#include "MainWindow.h"
#include "Settings.h"
#include "Utils.h"

namespace cobalune {
namespace {

using fixture::RunUntil;

// Which window holds the control. The id alone is not enough: btnOk is in both the dialog and the
// prompt.
enum class Where { kWindow, kDialog, kAuth };

// One expectation about one control: its role, and optionally its label, its description, or
// the control it is labelled by.
struct Case {
  // A null field means that the property or relation is not checked, not that it must be absent.
  // The ids in labelled_by and described_by are looked up in the same window as the control
  // itself.
  Where where;
  const char* id;
  GtkAccessibleRole role;
  const char* label = nullptr;
  const char* description = nullptr;
  const char* labelled_by = nullptr;
  const char* described_by = nullptr;
};

// GTK's accessibility checks return null on a match and otherwise a newly allocated description of
// the mismatch. This takes ownership of it and gives an empty string for a match, so that
// comparing with "" prints GTK's own words when a check fails.
std::string Failure(char* message) {
  GCharPtr owned(message);
  return message ? message : "";
}

// Gives each test a login window built from a configuration file of its own; the dialog and the
// prompt are opened only when a control in them is asked for.
class AccessibilityTest : public fixture::GuiTest {
 protected:
  void SetUp() override {
    fixture::GuiTest::SetUp();
    // The file name is appended to AppDir as it stands, hence the closing slash. The file has to
    // be written before LoadConfig reads it, and the settings loaded before the window is built
    // from them; clNavy is the colour the dialog's case expects.
    settings_.AppDir = TestDir().string() + "/";
    fixture::WriteFile(settings_.AppDir + "config.ini", "[Custom]\nTitleColor=clNavy\n");
    LoadConfig(settings_);
    login_ = std::make_unique<MainWindow>(nullptr, settings_);
  }
  void TearDown() override {
    // Undone in the reverse order: the prompt stands over the login window, and that window was
    // given settings_, so each goes before what it was built on.
    auth_.reset();
    login_.reset();
    FinalizeUtils(settings_);
    fixture::GuiTest::TearDown();
  }

  TfrmSettings& OpenDialog() {
    g_signal_emit_by_name(login_->Control("btnSettings"), "clicked");
    // An ASSERT cannot be used in a function that returns a value; the exception fails the test
    // instead.
    if (!login_->SettingsDialog()) throw std::runtime_error("no settings dialog");
    return *login_->SettingsDialog();
  }
  // The password prompt over the login window, after a refused password and with the check box.
  AuthPrompt& OpenPrompt() {
    // Built once for each test, so a control and the label it is tied to come from the same
    // prompt.
    if (!auth_) {
      AuthQuestion question;
      question.host = "intranet.cobalune.com";
      question.realm = "Cobalune Intranet";
      question.can_save = true;
      question.retry = true;
      auth_ = std::make_unique<AuthPrompt>(login_->Window(), question, [](AuthAnswer) {});
    }
    return *auth_;
  }
  GtkWidget* Control(Where where, const char* id) {
    switch (where) {
      case Where::kWindow:
        return login_->Control(id);
      case Where::kDialog:
        return OpenDialog().Control(id);
      case Where::kAuth:
        return OpenPrompt().Control(id);
    }
    return nullptr;
  }

  Settings settings_;
  std::unique_ptr<MainWindow> login_;
  std::unique_ptr<AuthPrompt> auth_;
};

TEST_F(AccessibilityTest, ControlsHaveRolesNamesAndRelations) {
  // The fields after the role are label, description, labelled_by and described_by. The
  // edTitleColor row thus skips the label, expects the description clNavy from the configuration
  // file, and expects Label3 as its label.
  const std::vector<Case> cases = {
      {Where::kWindow, "fmMain", GTK_ACCESSIBLE_ROLE_WINDOW},
      {Where::kWindow, "btnSettings", GTK_ACCESSIBLE_ROLE_BUTTON, "自定义设置"},
      {Where::kWindow, "btnClearCache", GTK_ACCESSIBLE_ROLE_BUTTON},
      {Where::kWindow, "cbChanel", GTK_ACCESSIBLE_ROLE_COMBO_BOX, nullptr, nullptr, "Label1"},
      {Where::kWindow, "Image2", GTK_ACCESSIBLE_ROLE_PRESENTATION},
      {Where::kWindow, "Image1", GTK_ACCESSIBLE_ROLE_PRESENTATION},
      {Where::kWindow, "pnlError", GTK_ACCESSIBLE_ROLE_ALERT,
       "通道暂时无法连接，请切换通道或检查网络后再试！"},
      {Where::kWindow, "btnRetry", GTK_ACCESSIBLE_ROLE_BUTTON, "重试"},
      {Where::kWindow, "lblOutcome", GTK_ACCESSIBLE_ROLE_LABEL},
      {Where::kDialog, "frmSettings", GTK_ACCESSIBLE_ROLE_DIALOG},
      {Where::kDialog, "edTitle", GTK_ACCESSIBLE_ROLE_TEXT_BOX, nullptr, nullptr, "Label2"},
      {Where::kDialog, "edTitleColor", GTK_ACCESSIBLE_ROLE_TEXT_BOX, nullptr, "clNavy", "Label3"},
      {Where::kDialog, "btnOk", GTK_ACCESSIBLE_ROLE_BUTTON},
      {Where::kAuth, "dlgAuth", GTK_ACCESSIBLE_ROLE_DIALOG, nullptr, nullptr, nullptr, "lblAsker"},
      {Where::kAuth, "lblWrong", GTK_ACCESSIBLE_ROLE_ALERT},
      {Where::kAuth, "edUser", GTK_ACCESSIBLE_ROLE_TEXT_BOX, nullptr, nullptr, "lblUser"},
      {Where::kAuth, "edPassword", GTK_ACCESSIBLE_ROLE_TEXT_BOX, nullptr, nullptr, "lblPassword"},
      {Where::kAuth, "chkRemember", GTK_ACCESSIBLE_ROLE_CHECKBOX, "记住密码"},
      {Where::kAuth, "btnOk", GTK_ACCESSIBLE_ROLE_BUTTON, "确定"},
      {Where::kAuth, "btnCancel", GTK_ACCESSIBLE_ROLE_BUTTON, "取消"},
  };
  // The checks are EXPECTs, so one wrong control does not hide the others, and the trace names the
  // control at fault.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    GtkAccessible* control = GTK_ACCESSIBLE(Control(c.where, c.id));
    EXPECT_TRUE(gtk_test_accessible_has_role(control, c.role))
        << "role " << gtk_accessible_get_accessible_role(control);
    if (c.label) {
      EXPECT_EQ(Failure(gtk_test_accessible_check_property(control, GTK_ACCESSIBLE_PROPERTY_LABEL,
                                                           c.label)),
                "");
    }
    if (c.description) {
      EXPECT_EQ(Failure(gtk_test_accessible_check_property(
                    control, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, c.description)),
                "");
    }
    if (c.described_by) {
      // The relation check takes a list of accessibles that nullptr ends.
      EXPECT_EQ(Failure(gtk_test_accessible_check_relation(
                    control, GTK_ACCESSIBLE_RELATION_DESCRIBED_BY,
                    GTK_ACCESSIBLE(Control(c.where, c.described_by)), nullptr)),
                "");
    }
    if (c.labelled_by) {
      EXPECT_EQ(Failure(gtk_test_accessible_check_relation(
                    control, GTK_ACCESSIBLE_RELATION_LABELLED_BY,
                    GTK_ACCESSIBLE(Control(c.where, c.labelled_by)), nullptr)),
                "");
    }
  }
}

TEST_F(AccessibilityTest, ColourFieldTellsAPickedColourInItsTextForm) {
  TfrmSettings& dialog = OpenDialog();
  // The text form puts blue first: red 1E, green 5A and blue B0 become $00B05A1E.
  dialog.SetTitleColor(RgbToColor(0x1E, 0x5A, 0xB0));
  EXPECT_EQ(
      Failure(gtk_test_accessible_check_property(GTK_ACCESSIBLE(dialog.Control("edTitleColor")),
                                                 GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, "$00B05A1E")),
      "");
}

// The labels inside a widget, depth first.
void CollectLabels(GtkWidget* widget, std::vector<GtkLabel*>& labels) {
  // A widget is taken before its children and siblings in their order, so the labels come out in
  // the order the list shows them. Hidden widgets are included.
  if (GTK_IS_LABEL(widget)) labels.push_back(GTK_LABEL(widget));
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child))
    CollectLabels(child, labels);
}

TEST_F(AccessibilityTest, ChannelListNamesItsButtonAndItsItems) {
  login_->Show();
  GtkDropDown* list = GTK_DROP_DOWN(login_->Control("cbChanel"));
  // Channels count from 0, so 1 is 登录通道2, the name expected on the button.
  login_->SelectChannel(1);
  // The drop-down's first child is the button that opens it; that is what carries the spoken name.
  GtkAccessible* button = GTK_ACCESSIBLE(gtk_widget_get_first_child(GTK_WIDGET(list)));
  EXPECT_EQ(Failure(gtk_test_accessible_check_property(button, GTK_ACCESSIBLE_PROPERTY_LABEL,
                                                       "登录通道：登录通道2")),
            "");

  // The pop-up's rows, once it shows.
  g_signal_emit_by_name(list, "activate");
  std::vector<GtkLabel*> labels;
  ASSERT_TRUE(RunUntil([&] {
    // Emptied on each try, or labels found twice would add up to 4 before the rows exist.
    labels.clear();
    CollectLabels(GTK_WIDGET(list), labels);
    return labels.size() >= 4;  // the button's and the three rows'
  }));
  std::vector<std::string> named;
  for (GtkLabel* label : labels) {
    GtkWidget* row = gtk_widget_get_parent(GTK_WIDGET(label));
    const char* text = gtk_label_get_text(label);
    // A label counts when its parent's accessible name is exactly the label's text. The button's
    // label is found too but has to drop out here, since the button is named with the 登录通道 prefix;
    // the three rows are left, in order.
    if (!Failure(gtk_test_accessible_check_property(GTK_ACCESSIBLE(row),
                                                    GTK_ACCESSIBLE_PROPERTY_LABEL, text))
             .size())
      named.push_back(text);
  }
  EXPECT_EQ(named, (std::vector<std::string>{"默认通道", "登录通道2", "登录通道3"}));
}

}  // namespace
}  // namespace cobalune
