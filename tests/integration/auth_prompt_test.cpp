// The password prompt as the user meets it: what it says for each question, where the focus
// starts and where Tab takes it, Enter and Escape, the check box for keeping the password, and
// an answer handed over exactly once, or not at all when the prompt is taken away.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AuthPrompt.h"
#include "Fixture.h"
#include "XInput.h"

namespace cobalune {
namespace {

using fixture::RunFor;
using fixture::RunUntil;
using namespace std::chrono_literals;

// An answer as the test sees it; the password compared, never printed by a failure.
struct Seen {
  // The defaults are those of a cancelled answer, apart from the password verdict, which depends
  // on what the test expected.
  bool confirmed = false;
  std::string user;
  bool password_is_expected = false;
  bool remember = false;
};

// The question in plain literals, so that a case names only the fields that differ from these
// defaults; Question() turns it into the real type.
struct Shape {
  bool for_proxy = false;
  const char* host = "intranet.cobalune.com";
  // The asker line leaves port 80 out, while the proxy case with 3128 shows its port after the
  // host.
  unsigned port = 80;
  const char* realm = "";
  const char* proposed_user = "";
  const char* proposed_password = "";
  bool can_save = false;
  bool retry = false;
};

AuthQuestion Question(const Shape& shape) {
  AuthQuestion question;
  question.for_proxy = shape.for_proxy;
  question.host = shape.host;
  question.port = shape.port;
  question.realm = shape.realm;
  question.proposed_user = shape.proposed_user;
  question.proposed_password = SecretText(shape.proposed_password);
  question.can_save = shape.can_save;
  question.retry = shape.retry;
  return question;
}

// Holds one prompt at a time over a plain parent window and records each answer it hands over.
// Controls are driven by signals and direct calls, so no test here depends on real input reaching
// the window.
class AuthPromptTest : public fixture::GuiTest {
 protected:
  void SetUp() override {
    fixture::GuiTest::SetUp();
    parent_ = NewWindow(640, 480);
  }
  void TearDown() override {
    // The prompt goes before the base class ends the test, while its parent window and this
    // fixture, which its callback writes to, still exist.
    prompt_.reset();
    fixture::GuiTest::TearDown();
  }

  AuthPrompt& Open(const Shape& shape, std::string expected_password = "",
                   GtkWindow* parent = nullptr) {
    // Emptied first, so that in a loop an earlier case's answer is not taken for this one's.
    answers_.clear();
    // The expected password is captured by value because the callback runs after Open has
    // returned. The comparison happens inside the callback, so only its result is stored.
    prompt_ = std::make_unique<AuthPrompt>(
        parent ? parent : parent_, Question(shape), [this, expected_password](AuthAnswer answer) {
          answers_.push_back({answer.confirmed, answer.user,
                              answer.password.view() == expected_password, answer.remember});
        });
    return *prompt_;
  }
  GtkWidget* Control(const char* id) { return prompt_->Control(id); }
  std::string Text(const char* id) {
    GtkWidget* widget = Control(id);
    // Works for labels and for anything editable, such as the two entries; button captions are
    // read with the buttons' own getters.
    return GTK_IS_LABEL(widget) ? gtk_label_get_text(GTK_LABEL(widget))
                                : gtk_editable_get_text(GTK_EDITABLE(widget));
  }
  // The control's own visible flag, which does not depend on whether the window is on the screen.
  bool Shows(const char* id) { return gtk_widget_get_visible(Control(id)); }
  // The control holding the keyboard focus: an entry's own text widget counts as the entry.
  bool HasFocus(const char* id) {
    // This is the focus within the window, which it keeps even while another window is the active
    // one.
    GtkWidget* focus = gtk_window_get_focus(prompt_->Window());
    return focus && (focus == Control(id) || gtk_widget_is_ancestor(focus, Control(id)));
  }
  // Emits the key through the dialog's key controllers, as the window would deliver it.
  bool PressKey(guint key) {
    // The list is a new reference, released below, and each item fetched from it is one too, which
    // Adopt takes over.
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(prompt_->Window()));
    gboolean handled = FALSE;
    // Stops at the first controller that handles the key, as GTK's delivery does; false means that
    // none wanted it. The key carries no modifiers.
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !handled; ++i) {
      auto controller = GRef<GObject>::Adopt(G_OBJECT(g_list_model_get_item(controllers, i)));
      if (!GTK_IS_EVENT_CONTROLLER_KEY(controller.get())) continue;
      g_signal_emit_by_name(controller.get(), "key-pressed", key, 0u, GdkModifierType(0), &handled);
    }
    g_object_unref(controllers);
    return handled;
  }
  void Type(const char* user, const char* password) {
    // Replaces what the field held, a proposed name included.
    gtk_editable_set_text(GTK_EDITABLE(Control("edUser")), user);
    gtk_editable_set_text(GTK_EDITABLE(Control("edPassword")), password);
  }
  // Waits for the one answer, and makes sure no second one follows.
  std::optional<Seen> OnlyAnswer() {
    // The answer arrives from the main loop, not during the click, so it has to be waited for; an
    // empty result means that none came in time.
    if (!RunUntil([&] { return !answers_.empty(); })) return std::nullopt;
    RunFor(100ms);
    EXPECT_EQ(answers_.size(), 1u);
    return answers_.front();
  }

  GtkWindow* parent_ = nullptr;
  std::unique_ptr<AuthPrompt> prompt_;
  std::vector<Seen> answers_;
};

TEST_F(AuthPromptTest, SaysWhoAsksAndShowsOnlyTheLinesThatApply) {
  const struct {
    const char* name;
    Shape shape;
    const char* asker;
    const char* realm;  // nullptr: no realm line
    bool wrong_line;
    bool remember_box;
    const char* user;
  } cases[] = {
      {"server with realm",
       {.realm = "Cobalune Intranet"},
       "服务器 intranet.cobalune.com 要求输入用户名和密码",
       "“Cobalune Intranet”",
       false,
       false,
       ""},
      {"proxy without realm, name proposed",
       {.for_proxy = true, .host = "proxy.office.lan", .port = 3128, .proposed_user = "zhang"},
       "代理服务器 proxy.office.lan:3128 要求输入用户名和密码",
       nullptr,
       false,
       false,
       "zhang"},
      {"retry, can save",
       {.realm = "r", .proposed_user = "li", .can_save = true, .retry = true},
       "服务器 intranet.cobalune.com 要求输入用户名和密码",
       "“r”",
       true,
       true,
       "li"},
      {"markup in the realm stays text",
       {.realm = "<b>Intranet</b> & <i>co"},
       "服务器 intranet.cobalune.com 要求输入用户名和密码",
       "“<b>Intranet</b> & <i>co”",
       false,
       false,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.shape);
    EXPECT_STREQ(gtk_window_get_title(prompt_->Window()), "身份验证");
    EXPECT_TRUE(gtk_window_get_modal(prompt_->Window()));
    EXPECT_EQ(gtk_window_get_transient_for(prompt_->Window()), parent_);
    EXPECT_EQ(Text("lblAsker"), c.asker);
    EXPECT_EQ(Shows("lblRealm"), c.realm != nullptr);
    if (c.realm) {
      EXPECT_EQ(Text("lblRealm"), c.realm);
    }
    EXPECT_FALSE(gtk_label_get_use_markup(GTK_LABEL(Control("lblRealm"))));
    EXPECT_EQ(Shows("lblWrong"), c.wrong_line);
    EXPECT_EQ(Text("lblWrong"), "用户名或密码不正确");
    EXPECT_EQ(Shows("chkRemember"), c.remember_box);
    EXPECT_EQ(Text("edUser"), c.user);
    EXPECT_EQ(Text("edPassword"), "");
    // Asked again with the name filled in, the password is what is to be typed.
    EXPECT_TRUE(HasFocus(c.wrong_line && *c.user ? "edPassword" : "edUser"));
    EXPECT_FALSE(gtk_password_entry_get_show_peek_icon(GTK_PASSWORD_ENTRY(Control("edPassword"))));
    EXPECT_EQ(Text("lblUser"), "用户名");
    EXPECT_EQ(Text("lblPassword"), "密码");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(Control("btnOk"))), "确定");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(Control("btnCancel"))), "取消");
    EXPECT_STREQ(gtk_check_button_get_label(GTK_CHECK_BUTTON(Control("chkRemember"))), "记住密码");
    // The wrong-password line stands above the fields.
    if (c.wrong_line) {
      ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(prompt_->Window())));
      graphene_rect_t line, field;
      GtkWidget* root = GTK_WIDGET(prompt_->Window());
      ASSERT_TRUE(gtk_widget_compute_bounds(Control("lblWrong"), root, &line));
      ASSERT_TRUE(gtk_widget_compute_bounds(Control("edUser"), root, &field));
      EXPECT_LE(line.origin.y + line.size.height, field.origin.y);
    }
  }
}

// The keyboard's round needs the window to be the active one, as it is when the user types: on an
// X server of the suite's own (--own-display), the window is given the keyboard focus first.
class AuthPromptKeyboardTest : public AuthPromptTest {};

TEST_F(AuthPromptKeyboardTest, FocusStartsInTheUserNameAndTabGoesRound) {
  fixture::XInput input;
  ASSERT_TRUE(input.Unavailable().empty()) << input.Unavailable();
  for (bool can_save : {false, true}) {
    SCOPED_TRACE(can_save ? "with the check box" : "without");
    Open({.proposed_user = "zhang", .can_save = can_save});
    GtkWidget* window = GTK_WIDGET(prompt_->Window());
    ASSERT_TRUE(fixture::WaitForFrames(window));
    input.Focus(fixture::XInput::WindowOf(prompt_->Window()));
    ASSERT_TRUE(fixture::RunUntil([&] { return gtk_window_is_active(prompt_->Window()); }));
    EXPECT_TRUE(gtk_widget_get_visible(window));
    EXPECT_TRUE(HasFocus("edUser"));
    std::vector<const char*> order = {"edPassword", "btnOk", "btnCancel", "edUser"};
    if (can_save) order.insert(order.begin() + 1, "chkRemember");
    std::vector<GtkWidget*> controls;
    for (const char* id : order) controls.push_back(Control(id));
    ASSERT_TRUE(fixture::WaitUntilLaidOut(controls));
    for (const char* id : order) {
      gtk_widget_child_focus(window, GTK_DIR_TAB_FORWARD);
      EXPECT_TRUE(HasFocus(id)) << "Tab should reach " << id;
    }
  }
}

TEST_F(AuthPromptTest, EachWayToAnswerHandsOverOneAnswer) {
  // The two Enter cases take different routes: one is the password entry's own activate signal,
  // the other a key press seen by the dialog's key controllers.
  enum class By { kEnterInPassword, kEnterKey, kOkButton, kEscape, kCancelButton, kCloseButton };
  const struct {
    const char* name;
    By by;
    bool confirmed;
  } cases[] = {
      {"Enter in the password field", By::kEnterInPassword, true},
      {"Enter key", By::kEnterKey, true},
      {"确定", By::kOkButton, true},
      {"Escape", By::kEscape, false},
      {"取消", By::kCancelButton, false},
      {"the window's close button", By::kCloseButton, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument is only what the answer is compared with; the prompt itself starts
    // without a password.
    Open({.realm = "r"}, "s3cret");
    ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(prompt_->Window())));
    Type("alice", "s3cret");
    switch (c.by) {
      case By::kEnterInPassword:
        g_signal_emit_by_name(Control("edPassword"), "activate");
        break;
      case By::kEnterKey:
        EXPECT_TRUE(PressKey(GDK_KEY_Return));
        break;
      case By::kOkButton:
        g_signal_emit_by_name(Control("btnOk"), "clicked");
        break;
      case By::kEscape:
        EXPECT_TRUE(PressKey(GDK_KEY_Escape));
        break;
      case By::kCancelButton:
        g_signal_emit_by_name(Control("btnCancel"), "clicked");
        break;
      case By::kCloseButton:
        // Asks the window to close, as its title bar button does, rather than destroying it.
        gtk_window_close(prompt_->Window());
        break;
    }
    // Keys pressed after the answer change nothing.
    PressKey(GDK_KEY_Return);
    // Both keys come before the main loop runs again, so they meet the prompt while its first
    // answer may still be on the way. Escape after a confirmation must not turn it into a
    // cancellation, nor Return the reverse.
    PressKey(GDK_KEY_Escape);
    const std::optional<Seen> answer = OnlyAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->confirmed, c.confirmed);
    // A cancelled answer carries neither name nor password, although both had been typed; the
    // password therefore matches exactly when the answer is confirmed.
    EXPECT_EQ(answer->user, c.confirmed ? "alice" : "");
    EXPECT_EQ(answer->password_is_expected, c.confirmed);
    EXPECT_FALSE(answer->remember);
    EXPECT_FALSE(prompt_->Asking());
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(prompt_->Window())));
    EXPECT_EQ(Text("edPassword"), "");  // the password does not stay behind
  }
}

TEST_F(AuthPromptTest, PasswordIsKeptOnlyWhenThatIsAllowedAndAsked) {
  const struct {
    const char* name;
    Shape shape;
    bool tick;  // the user ticks the box
    bool remember;
  } cases[] = {
      {"not allowed, ticked anyway", {.can_save = false}, true, false},
      {"allowed, not ticked", {.can_save = true}, false, false},
      {"allowed, ticked", {.can_save = true}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.shape, "pw");
    Type("alice", "pw");
    // Set directly, so it also works where the box is hidden. That is the point of the first case:
    // a ticked box must not count when saving is not allowed.
    gtk_check_button_set_active(GTK_CHECK_BUTTON(Control("chkRemember")), c.tick);
    g_signal_emit_by_name(Control("btnOk"), "clicked");
    const std::optional<Seen> answer = OnlyAnswer();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->confirmed);
    EXPECT_EQ(answer->remember, c.remember);
  }
}

TEST_F(AuthPromptTest, AKeptPasswordIsOfferedUnlessItWasJustRefused) {
  // A proposed password fills the field and ticks the box, so confirming at once hands over the
  // same password and keeps it.
  Open({.proposed_user = "zhang", .proposed_password = "kept", .can_save = true}, "kept");
  EXPECT_EQ(Text("edPassword"), "kept");
  EXPECT_TRUE(gtk_check_button_get_active(GTK_CHECK_BUTTON(Control("chkRemember"))));
  g_signal_emit_by_name(Control("btnOk"), "clicked");
  std::optional<Seen> answer = OnlyAnswer();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->password_is_expected);
  EXPECT_TRUE(answer->remember);

  // With retry the same proposal keeps only the name: the password was just refused, so the field
  // starts empty and the box unticked.
  Open({.proposed_user = "zhang", .proposed_password = "kept", .can_save = true, .retry = true});
  EXPECT_EQ(Text("edUser"), "zhang");
  EXPECT_EQ(Text("edPassword"), "");
  EXPECT_FALSE(gtk_check_button_get_active(GTK_CHECK_BUTTON(Control("chkRemember"))));
}

TEST_F(AuthPromptTest, TakenAwayItAnswersNothing) {
  // Closed while asking.
  Open({});
  Type("alice", "pw");
  // Close hides the window and clears the password at once, but the controls still exist, so the
  // key and the click that follow can be tried on them.
  prompt_->Close();
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(prompt_->Window())));
  EXPECT_EQ(Text("edPassword"), "");
  PressKey(GDK_KEY_Escape);
  g_signal_emit_by_name(Control("btnOk"), "clicked");
  // Time for a wrongly queued answer to arrive; without it the check would pass too early.
  RunFor(100ms);
  EXPECT_TRUE(answers_.empty());

  // Answered, then destroyed before the answer was handed over.
  Open({});
  g_signal_emit_by_name(Control("btnOk"), "clicked");
  // Fetched before the reset, as prompt_ is null afterwards.
  GtkWindow* window = prompt_->Window();
  fixture::FreedCheck freed;
  freed.Watch(G_OBJECT(window), "the prompt's window");
  // The click has already queued an answer. Destroying the prompt has to drop it and also free the
  // window, which no pending call may keep alive.
  prompt_.reset();
  RunFor(100ms);
  EXPECT_TRUE(answers_.empty());
  freed.ExpectAllFreed();
}

TEST_F(AuthPromptTest, GoingWithItsParentItCancels) {
  // A parent held by nobody else, so that destroying it ends it at once, as the login window's
  // end does.
  GtkWindow* parent = GTK_WINDOW(gtk_window_new());
  gtk_window_present(parent);
  Open({}, "", parent);
  ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(prompt_->Window())));
  // Takes the prompt's window along, which counts as a cancellation. The prompt object itself
  // stays, so Window() can still be asked afterwards and must no longer name the parent.
  gtk_window_destroy(parent);
  const std::optional<Seen> answer = OnlyAnswer();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->confirmed);
  EXPECT_EQ(gtk_window_get_transient_for(prompt_->Window()), nullptr);
  prompt_.reset();  // the owner lets go of a prompt whose window is gone
}

}  // namespace
}  // namespace cobalune
