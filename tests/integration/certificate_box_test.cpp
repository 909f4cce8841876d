// The certificate box "选择证书" and the PIN box "输入 PIN" on their own: what they show, each
// way to answer them handing over one answer, the PIN never kept in the box, the keyboard's way
// round, and the names a screen reader reads.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "CertificateBox.h"
#include "Fixture.h"
#include "PinBox.h"
#include "XInput.h"

namespace cobalune {
namespace {

using fixture::RunUntil;
using namespace std::chrono_literals;

std::string Failure(char* message) {
  GCharPtr owned(message);
  return message ? message : "";
}

AuthQuestion Question(int chosen = 0) {
  AuthQuestion question;
  question.kind = AuthKind::kCertificate;
  question.host = "login.cobalune.com";
  question.certificates = {{"张三（星河贸易）", "颁发者：Office CA",
                            "有效期：2025-01-01 至 2027-01-01", "令牌：Office Key", "", true},
                           {"李四", "颁发者：Office CA", "有效期：2020-01-01 至 2021-01-01",
                            "文件：li.pem", "已过期", false}};
  question.chosen = chosen;
  return question;
}

// Emits the key through the box's key controllers, as the window would deliver it.
bool PressKey(GtkWindow* window, guint key) {
  GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(window));
  gboolean handled = FALSE;
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && !handled; ++i) {
    auto controller = GRef<GObject>::Adopt(G_OBJECT(g_list_model_get_item(controllers, i)));
    if (!GTK_IS_EVENT_CONTROLLER_KEY(controller.get())) continue;
    g_signal_emit_by_name(controller.get(), "key-pressed", key, 0u, GdkModifierType(0), &handled);
  }
  g_object_unref(controllers);
  return handled;
}

bool HasFocus(GtkWindow* window, GtkWidget* widget) {
  GtkWidget* focus = gtk_window_get_focus(window);
  return focus && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

class CertificateBoxTest : public fixture::GuiTest {
 protected:
  void Open(const AuthQuestion& question) {
    answer_.reset();
    box_ = std::make_unique<CertificateBox>(parent_ ? parent_ : (parent_ = NewWindow(640, 480)),
                                            question, nullptr,
                                            [this](AuthAnswer answer) { Answered(answer); });
  }
  void Answered(const AuthAnswer& answer) {
    ++answers_;
    answer_ = answer.confirmed ? answer.certificate : -1;
  }
  bool WaitForAnswer() {
    return RunUntil([&] { return answer_.has_value(); });
  }

  GtkWindow* parent_ = nullptr;
  std::unique_ptr<CertificateBox> box_;
  std::optional<int> answer_;  // the certificate chosen, -1 for none
  int answers_ = 0;
};

TEST_F(CertificateBoxTest, ItListsEachCertificateWithItsMarks) {
  Open(Question());
  EXPECT_STREQ(gtk_window_get_title(box_->Window()), "选择证书");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(box_->Control("lblAsker"))),
               "服务器 login.cobalune.com 要求提供证书，请选择用于登录的证书");
  ASSERT_EQ(box_->Count(), 2);
  EXPECT_EQ(box_->Chosen(), 0);
  EXPECT_EQ(
      box_->RowText(0),
      "张三（星河贸易）\n颁发者：Office CA\n有效期：2025-01-01 至 2027-01-01\n令牌：Office Key");
  EXPECT_EQ(box_->RowText(1),
            "李四\n颁发者：Office CA\n有效期：2020-01-01 至 2021-01-01\n文件：li.pem\n已过期");
  EXPECT_FALSE(gtk_widget_get_visible(box_->Control("lblNone")));
  EXPECT_TRUE(gtk_widget_get_sensitive(box_->Control("btnOk")));
}

TEST_F(CertificateBoxTest, WithNothingChosenOnlyCancelOrAFileAnswers) {
  AuthQuestion none = Question();
  none.certificates.clear();
  none.chosen = -1;
  Open(none);
  EXPECT_TRUE(gtk_widget_get_visible(box_->Control("lblNone")));
  EXPECT_FALSE(gtk_widget_get_sensitive(box_->Control("btnOk")));
  EXPECT_TRUE(PressKey(box_->Window(), GDK_KEY_Return));
  fixture::RunFor(100ms);
  EXPECT_FALSE(answer_.has_value());
  EXPECT_TRUE(box_->Asking());

  // An expired certificate is not chosen for the user, but may be.
  Open(Question(-1));
  EXPECT_EQ(box_->Chosen(), -1);
  EXPECT_FALSE(gtk_widget_get_sensitive(box_->Control("btnOk")));
  box_->Choose(1);
  EXPECT_TRUE(gtk_widget_get_sensitive(box_->Control("btnOk")));
  box_->btnOkClick();
  ASSERT_TRUE(WaitForAnswer());
  EXPECT_EQ(*answer_, 1);
}

TEST_F(CertificateBoxTest, EachWayToAnswerHandsOverOneAnswer) {
  enum class By { kEnterKey, kRowActivated, kOkButton, kEscape, kCancelButton, kCloseButton };
  const struct {
    const char* name;
    By by;
    int answer;
  } cases[] = {
      {"Enter", By::kEnterKey, 0},
      {"a row activated (Enter on it, a double click)", By::kRowActivated, 1},
      {"确定", By::kOkButton, 0},
      {"Escape", By::kEscape, -1},
      {"取消", By::kCancelButton, -1},
      {"the window's close button", By::kCloseButton, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answers_ = 0;
    Open(Question());
    ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(box_->Window())));
    switch (c.by) {
      case By::kEnterKey:
        EXPECT_TRUE(PressKey(box_->Window(), GDK_KEY_Return));
        break;
      case By::kRowActivated: {
        GtkListBox* list = GTK_LIST_BOX(box_->Control("lstCertificates"));
        g_signal_emit_by_name(list, "row-activated", gtk_list_box_get_row_at_index(list, 1));
        break;
      }
      case By::kOkButton:
        g_signal_emit_by_name(box_->Control("btnOk"), "clicked");
        break;
      case By::kEscape:
        EXPECT_TRUE(PressKey(box_->Window(), GDK_KEY_Escape));
        break;
      case By::kCancelButton:
        g_signal_emit_by_name(box_->Control("btnCancel"), "clicked");
        break;
      case By::kCloseButton:
        gtk_window_close(box_->Window());
        break;
    }
    ASSERT_TRUE(WaitForAnswer());
    EXPECT_EQ(*answer_, c.answer);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(box_->Window())));
    // A second way to answer finds the question answered.
    box_->btnCancelClick();
    fixture::RunFor(50ms);
    EXPECT_EQ(answers_, 1);
  }
}

TEST_F(CertificateBoxTest, ScreenReadersReadTheBoxAndEachCertificate) {
  Open(Question());
  GtkAccessible* dialog = GTK_ACCESSIBLE(box_->Window());
  EXPECT_TRUE(gtk_test_accessible_has_role(dialog, GTK_ACCESSIBLE_ROLE_DIALOG));
  EXPECT_EQ(Failure(gtk_test_accessible_check_relation(dialog, GTK_ACCESSIBLE_RELATION_DESCRIBED_BY,
                                                       GTK_ACCESSIBLE(box_->Control("lblAsker")),
                                                       nullptr)),
            "");
  GtkAccessible* list = GTK_ACCESSIBLE(box_->Control("lstCertificates"));
  EXPECT_EQ(
      Failure(gtk_test_accessible_check_property(list, GTK_ACCESSIBLE_PROPERTY_LABEL, "证书")), "");
  GtkAccessible* row = GTK_ACCESSIBLE(
      gtk_list_box_get_row_at_index(GTK_LIST_BOX(box_->Control("lstCertificates")), 1));
  EXPECT_EQ(Failure(gtk_test_accessible_check_property(row, GTK_ACCESSIBLE_PROPERTY_LABEL,
                                                       box_->RowText(1).c_str())),
            "");
  for (const auto& [id, name] : {std::pair("btnAddFile", "添加证书文件"),
                                 std::pair("btnOk", "确定"), std::pair("btnCancel", "取消")}) {
    SCOPED_TRACE(id);
    GtkAccessible* button = GTK_ACCESSIBLE(box_->Control(id));
    EXPECT_TRUE(gtk_test_accessible_has_role(button, GTK_ACCESSIBLE_ROLE_BUTTON));
    EXPECT_EQ(
        Failure(gtk_test_accessible_check_property(button, GTK_ACCESSIBLE_PROPERTY_LABEL, name)),
        "");
  }
  EXPECT_TRUE(gtk_test_accessible_has_role(GTK_ACCESSIBLE(box_->Control("lblProblem")),
                                           GTK_ACCESSIBLE_ROLE_ALERT));
}

class PinBoxTest : public fixture::GuiTest {
 protected:
  void Open(bool refused = false, bool final_try = false) {
    confirmed_.reset();
    secret_.clear();
    box_ = std::make_unique<PinBox>(
        parent_ ? parent_ : (parent_ = NewWindow(640, 480)),
        PinBox::Words{"输入 PIN", "请输入令牌“Office Key”的 PIN，以使用证书“张三”", "PIN",
                      "PIN 不正确", refused, final_try},
        [this](bool confirmed, SecretText secret) {
          ++answers_;
          confirmed_ = confirmed;
          secret_ = std::string(secret.view());
        });
  }
  GtkWidget* Control(const char* id) { return box_->Control(id); }

  GtkWindow* parent_ = nullptr;
  std::unique_ptr<PinBox> box_;
  std::optional<bool> confirmed_;
  std::string secret_;
  int answers_ = 0;
};

TEST_F(PinBoxTest, ItSaysWhatWentBeforeTheUserTypes) {
  const struct {
    bool refused, final_try;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    Open(c.refused, c.final_try);
    EXPECT_STREQ(gtk_window_get_title(box_->Window()), "输入 PIN");
    EXPECT_EQ(gtk_widget_get_visible(Control("lblWrong")), c.refused);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(Control("lblWrong"))), "PIN 不正确");
    EXPECT_EQ(gtk_widget_get_visible(Control("lblFinal")), c.final_try);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(Control("lblFinal"))),
                 "最后一次尝试，再输错此证书将被锁定");
    // The field starts empty, with the focus: a PIN is always typed afresh.
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(Control("edSecret"))), "");
    EXPECT_TRUE(HasFocus(box_->Window(), Control("edSecret")));
  }
}

TEST_F(PinBoxTest, EachWayToAnswerHandsOverOneAnswerAndClearsTheField) {
  enum class By { kEnterInField, kEnterKey, kOkButton, kEscape, kCancelButton, kCloseButton };
  const struct {
    const char* name;
    By by;
    bool confirmed;
  } cases[] = {
      {"Enter in the field", By::kEnterInField, true},
      {"Enter", By::kEnterKey, true},
      {"确定", By::kOkButton, true},
      {"Escape", By::kEscape, false},
      {"取消", By::kCancelButton, false},
      {"the window's close button", By::kCloseButton, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answers_ = 0;
    Open();
    ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(box_->Window())));
    gtk_editable_set_text(GTK_EDITABLE(Control("edSecret")), "1234");
    switch (c.by) {
      case By::kEnterInField:
        // As the field's text does on Enter.
        g_signal_emit_by_name(gtk_widget_get_first_child(Control("edSecret")), "activate");
        break;
      case By::kEnterKey:
        EXPECT_TRUE(PressKey(box_->Window(), GDK_KEY_Return));
        break;
      case By::kOkButton:
        g_signal_emit_by_name(Control("btnOk"), "clicked");
        break;
      case By::kEscape:
        EXPECT_TRUE(PressKey(box_->Window(), GDK_KEY_Escape));
        break;
      case By::kCancelButton:
        g_signal_emit_by_name(Control("btnCancel"), "clicked");
        break;
      case By::kCloseButton:
        gtk_window_close(box_->Window());
        break;
    }
    ASSERT_TRUE(RunUntil([&] { return confirmed_.has_value(); }));
    EXPECT_EQ(*confirmed_, c.confirmed);
    EXPECT_EQ(secret_, c.confirmed ? "1234" : "");
    // The box keeps nothing of what was typed.
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(Control("edSecret"))), "");
    box_->btnOkClick();
    fixture::RunFor(50ms);
    EXPECT_EQ(answers_, 1);
  }
}

TEST_F(PinBoxTest, ScreenReadersReadItsLinesAndItsField) {
  Open(true, true);
  GtkAccessible* dialog = GTK_ACCESSIBLE(box_->Window());
  EXPECT_TRUE(gtk_test_accessible_has_role(dialog, GTK_ACCESSIBLE_ROLE_DIALOG));
  EXPECT_EQ(
      Failure(gtk_test_accessible_check_relation(dialog, GTK_ACCESSIBLE_RELATION_DESCRIBED_BY,
                                                 GTK_ACCESSIBLE(Control("lblAsker")), nullptr)),
      "");
  EXPECT_TRUE(
      gtk_test_accessible_has_role(GTK_ACCESSIBLE(Control("lblWrong")), GTK_ACCESSIBLE_ROLE_ALERT));
  EXPECT_TRUE(
      gtk_test_accessible_has_role(GTK_ACCESSIBLE(Control("lblFinal")), GTK_ACCESSIBLE_ROLE_ALERT));
  GtkAccessible* field = GTK_ACCESSIBLE(Control("edSecret"));
  EXPECT_TRUE(gtk_test_accessible_has_role(field, GTK_ACCESSIBLE_ROLE_TEXT_BOX));
  EXPECT_EQ(
      Failure(gtk_test_accessible_check_relation(field, GTK_ACCESSIBLE_RELATION_LABELLED_BY,
                                                 GTK_ACCESSIBLE(Control("lblSecret")), nullptr)),
      "");
}

// Tab goes round each box: from the certificate chosen to the file button, 确定, 取消 and back;
// from the PIN's field to 确定, 取消 and back. Through the X server, on a display of its own.
class CertificateBoxKeyboardTest : public CertificateBoxTest {};

TEST_F(CertificateBoxKeyboardTest, TabGoesRoundBothBoxes) {
  fixture::XInput input;
  ASSERT_TRUE(input.Unavailable().empty()) << input.Unavailable();
  Open(Question());
  GtkWidget* window = GTK_WIDGET(box_->Window());
  ASSERT_TRUE(fixture::WaitForFrames(window));
  input.Focus(fixture::XInput::WindowOf(box_->Window()));
  ASSERT_TRUE(RunUntil([&] { return gtk_window_is_active(box_->Window()); }));
  GtkWidget* chosen =
      GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(box_->Control("lstCertificates")), 0));
  EXPECT_TRUE(HasFocus(box_->Window(), chosen));
  // Each certificate's row, then the buttons.
  GtkWidget* other =
      GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(box_->Control("lstCertificates")), 1));
  const std::vector<std::pair<const char*, GtkWidget*>> order = {
      {"the second certificate", other},
      {"btnAddFile", box_->Control("btnAddFile")},
      {"btnOk", box_->Control("btnOk")},
      {"btnCancel", box_->Control("btnCancel")},
      // Back in the list, at the row the cursor was on last.
      {"the list", box_->Control("lstCertificates")}};
  std::vector<GtkWidget*> controls;
  for (const auto& [name, control] : order) controls.push_back(control);
  ASSERT_TRUE(fixture::WaitUntilLaidOut(controls));
  for (const auto& [name, control] : order) {
    gtk_widget_child_focus(window, GTK_DIR_TAB_FORWARD);
    GtkWidget* focus = gtk_window_get_focus(box_->Window());
    EXPECT_TRUE(HasFocus(box_->Window(), control))
        << "Tab should reach " << name << ", not " << (focus ? G_OBJECT_TYPE_NAME(focus) : "none");
  }
  box_.reset();

  PinBox pin(parent_, {"输入 PIN", "PIN", "PIN", "PIN 不正确", false, false}, nullptr);
  GtkWidget* pin_window = GTK_WIDGET(pin.Window());
  ASSERT_TRUE(fixture::WaitForFrames(pin_window));
  input.Focus(fixture::XInput::WindowOf(pin.Window()));
  ASSERT_TRUE(RunUntil([&] { return gtk_window_is_active(pin.Window()); }));
  EXPECT_TRUE(HasFocus(pin.Window(), pin.Control("edSecret")));
  for (const char* id : {"btnOk", "btnCancel", "edSecret"}) {
    gtk_widget_child_focus(pin_window, GTK_DIR_TAB_FORWARD);
    EXPECT_TRUE(HasFocus(pin.Window(), pin.Control(id))) << "Tab should reach " << id;
  }
}

}  // namespace
}  // namespace cobalune
