// Chinese typed through a real input method (ibus with its pinyin engine, or fcitx5 with its
// own; InputMethod.h), keys typed through the X server of the test's own: pinyin in the login
// page's 用户名, the settings dialog's 界面标题 and the password box's 用户名, then a key while the
// word is still being composed. Each such key is the input method's first; the window acts only
// on what the input method and the page leave alone. What the input method does with each key is
// its own. libpinyin turns Tab into its next page of candidates, drops the word on Escape,
// commits the latin letters on Enter, keeps Ctrl+R and Ctrl+= while it composes, and leaves
// Shift+Tab and F5 alone. fcitx5 shows the latin letters while it composes and its candidates in
// a window of its own; it moves among them on Tab and Shift+Tab, the word staying as it is, drops
// the word on Escape, commits the latin letters on Enter, and leaves F5, Ctrl+R and Ctrl+= alone.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "AuthPrompt.h"
#include "Fixture.h"
#include "GRef.h"
#include "InputMethod.h"
#include "MainWindow.h"
#include "Settings.h"
#include "Utils.h"
#include "XInput.h"

namespace cobalune {
namespace {

using fixture::InputMethodKind;
using fixture::RunUntil;
using fixture::XInput;

class InputMethodBase : public fixture::GuiTest {
 protected:
  explicit InputMethodBase(InputMethodKind kind) : kind_(kind) {}
  void SetUp() override {
    fixture::GuiTest::SetUp();
    ASSERT_EQ(input_.Unavailable(), "");
    ASSERT_TRUE(fixture::HasInputMethod(kind_)) << "run with " << fixture::InputMethodOption(kind_);
  }
  void TearDown() override {
    watch_.reset();
    login_.reset();
    FinalizeUtils(settings_);
    fixture::GuiTest::TearDown();
  }

  void Open() {
    settings_.AppDir = TestDir().string() + "/";
    LoadConfig(settings_);
    login_ = std::make_unique<MainWindow>(nullptr, settings_);
    login_->Show();
    ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(login_->Window())));
    GiveKeyboard(login_->Window());
  }
  void GiveKeyboard(GtkWindow* window) {
    input_.Focus(XInput::WindowOf(window));
    ASSERT_TRUE(RunUntil([&] { return gtk_window_is_active(window); }));
  }

  // Types "ni" into the focused empty field, whose text is read by text(), and waits until the
  // input method composes its word.
  void ComposeNi(const std::function<std::string()>& text) {
    ASSERT_TRUE(watch_ && watch_->Watching());
    ASSERT_NO_FATAL_FAILURE(LetTheInputMethodTakeTheField(text));
    input_.Key(XK_n);
    ASSERT_TRUE(RunUntil([&] { return watch_->Composing(); })) << text();
    commits_before_ = watch_->Commits().size();
    const int changes = watch_->Changes();
    input_.Key(XK_i);
    ASSERT_TRUE(RunUntil([&] { return watch_->Changes() > changes; }));
    ASSERT_TRUE(watch_->Composing());
    ASSERT_TRUE(CommitsSince().empty()) << "nothing is committed while the word is composed";
  }
  // A letter typed the moment a field has the focus may miss the input method. Until GTK's
  // module has found the daemon, it goes into the field as it is; fcitx5 is switched on in the
  // field it last saw take the focus, which may not be this one yet. And the daemon answers the
  // field's new focus with words of its own (taking its engine there, it clears the field's
  // composition), which ibus 1.5.29 and later, in its sync mode, hands to the field only after
  // its answer to a key typed at once: the letter is composed, then the composition is cleared
  // while the engine keeps the letter. A person types later than that. So an "n" is typed and
  // taken out again (BackSpace: the engine's or the field's) until the input method has composed
  // it; its answer came after those words, which the main loop has handled once it has nothing
  // left to do.
  void LetTheInputMethodTakeTheField(const std::function<std::string()>& text) {
    const auto settle = [] { return RunUntil([] { return !g_main_context_pending(nullptr); }); };
    ASSERT_TRUE(RunUntil([&] {
      const int changes = watch_->Changes();
      fixture::TurnOnInputMethod();
      input_.Key(XK_n);
      RunUntil([&] { return watch_->Changes() > changes || !text().empty(); });
      const bool composed = watch_->Changes() > changes;
      settle();
      input_.Key(XK_BackSpace);
      RunUntil([&] { return !watch_->Composing() && text().empty(); });
      return settle() && composed;
    }));
  }
  // What the input method committed since the composition began.
  std::vector<std::string> CommitsSince() const {
    return {watch_->Commits().begin() + commits_before_, watch_->Commits().end()};
  }
  // Types the key; when the input method says which keys it was given (fcitx5), waits until it
  // had this one, which the window has then handled too.
  void KeyToTheInputMethod(unsigned keysym, bool shift = false, bool control = false) {
    const int given = fixture::KeysTheInputMethodWasGiven(keysym, shift, control);
    input_.Key(keysym, shift, control);
    if (given < 0) return;
    EXPECT_TRUE(RunUntil([&] {
      return fixture::KeysTheInputMethodWasGiven(keysym, shift, control) > given;
    })) << "the input method was not given the key";
  }

  const InputMethodKind kind_;
  XInput input_;
  std::unique_ptr<fixture::CompositionWatch> watch_;  // of the field typed into
  Settings settings_;
  std::unique_ptr<MainWindow> login_;
  size_t commits_before_ = 0;
};

// ---- The login page ----------------------------------------------------------------------

struct PageCase {
  const char* name;
  unsigned keysym;
  bool shift;
  bool control;
  const char* focus;      // where the focus is after the key
  const char* user;       // what 用户名 holds then (a composition shows in it)
  const char* committed;  // what the input method committed
  bool reloads;           // the key reloaded the page
  double zoom;            // the page's zoom then
};

void PrintTo(const PageCase& c, std::ostream* out) {
  *out << c.name;
}

class PageTyping : public InputMethodBase {
 protected:
  using InputMethodBase::InputMethodBase;
  std::string Eval(const std::string& script) {
    return fixture::EvaluateScript(login_->Browser().View(), script).value_or("?");
  }
  std::string Field(const char* id) {
    return Eval("document.getElementById('" + std::string(id) + "').value");
  }
  // A header control by its id, "page:" and the page's focused element, or "none".
  std::string FocusName() {
    GtkWidget* focus = gtk_window_get_focus(login_->Window());
    for (const char* id : {"cbChanel", "btnClearCache", "btnSettings"}) {
      GtkWidget* control = login_->Control(id);
      if (focus && (focus == control || gtk_widget_is_ancestor(focus, control))) return id;
    }
    GtkWidget* view = login_->Browser().Widget();
    if (!focus || (focus != view && !gtk_widget_is_ancestor(focus, view))) return "none";
    return "page:" + Eval(
                         "document.hasFocus() && document.activeElement ? "
                         "document.activeElement.id || document.activeElement.tagName : ''");
  }
  bool WaitForFocus(const std::string& name) {
    std::string last;
    const bool reached = RunUntil([&] { return (last = FocusName()) == name; });
    if (!reached) ADD_FAILURE() << "the focus stayed on " << last << ", not " << name;
    return reached;
  }
  // Opens the login window on a login page that is still loading (its picture never comes) and
  // composes "ni" in 用户名.
  void OpenAndCompose() {
    site().SetAnswer("img.cobalune.com", MockSite::Answer::Hang);
    std::string page = MockSite::LoginPageHtml("www.cobalune.com");
    page.insert(page.find("</body>"), "<img src='http://img.cobalune.com/never.png'>");
    site().SetPage("www.cobalune.com", "/ClientLogin.aspx", page);
    Open();
    ASSERT_TRUE(RunUntil([&] { return login_->Form().ShownChannel() == 0; }));
    ASSERT_TRUE(WaitForFocus("page:user"));
    watch_ = std::make_unique<fixture::CompositionWatch>(login_->Browser().View());
    ComposeNi([&] { return Field("user"); });
    ASSERT_TRUE(login_->Browser().Composing());
    // The page shows the word as the input method has it now: the engine sends it on after the
    // key that made it.
    ASSERT_TRUE(RunUntil([&] { return Field("user") == Preedit(); })) << Field("user");
  }
  std::string Preedit() {
    gchar* text = nullptr;
    webkit_input_method_context_get_preedit(
        webkit_web_view_get_input_method_context(login_->Browser().View()), &text, nullptr,
        nullptr);
    GCharPtr preedit(text);
    return preedit ? preedit.get() : "";
  }
  double Zoom() { return webkit_web_view_get_zoom_level(login_->Browser().View()); }

  // Types the key during the composition in 用户名 and checks what follows.
  void KeyDuringComposition(const PageCase& key);
  // Escape drops the composition; then the keys are the window's.
  void KeysAfterComposition();
};

class InputMethodTest : public PageTyping {
 protected:
  InputMethodTest() : PageTyping(InputMethodKind::kIbus) {}
};
class InputMethodPage : public PageTyping, public ::testing::WithParamInterface<PageCase> {
 protected:
  InputMethodPage() : PageTyping(InputMethodKind::kIbus) {}
};
class Fcitx5Test : public PageTyping {
 protected:
  Fcitx5Test() : PageTyping(InputMethodKind::kFcitx5) {}
};
class Fcitx5Page : public PageTyping, public ::testing::WithParamInterface<PageCase> {
 protected:
  Fcitx5Page() : PageTyping(InputMethodKind::kFcitx5) {}
};

void PageTyping::KeyDuringComposition(const PageCase& key) {
  ASSERT_NO_FATAL_FAILURE(OpenAndCompose());
  const int loads = site().RequestCount(fixture::kLogin0);
  ASSERT_TRUE(webkit_web_view_is_loading(login_->Browser().View()));

  KeyToTheInputMethod(key.keysym, key.shift, key.control);
  if (key.reloads) {
    ASSERT_TRUE(RunUntil([&] { return site().RequestCount(fixture::kLogin0) > loads; }));
    // Once: the key is not used twice, by the input method's way and the window's.
    EXPECT_TRUE(WaitForFocus("page:user"));
    EXPECT_EQ(site().RequestCount(fixture::kLogin0), loads + 1);
    return;
  }
  EXPECT_TRUE(WaitForFocus(key.focus));
  EXPECT_TRUE(RunUntil([&] { return Field("user") == key.user; })) << Field("user");
  EXPECT_TRUE(RunUntil([&] { return std::abs(Zoom() - key.zoom) < 1e-6; })) << Zoom();
  // The field holds what the input method committed, the other field nothing; the page goes on
  // loading and was not reloaded.
  std::string committed;
  for (const std::string& text : CommitsSince()) committed += text;
  EXPECT_EQ(committed, key.committed);
  EXPECT_EQ(Field("password"), "");
  EXPECT_TRUE(webkit_web_view_is_loading(login_->Browser().View()));
  EXPECT_EQ(site().RequestCount(fixture::kLogin0), loads);
  EXPECT_EQ(Eval("document.getElementById('status').textContent"), "");  // not signed in
}

void PageTyping::KeysAfterComposition() {
  ASSERT_NO_FATAL_FAILURE(OpenAndCompose());
  input_.Key(XK_Escape);
  ASSERT_TRUE(RunUntil([&] { return !login_->Browser().Composing() && Field("user").empty(); }));
  ASSERT_TRUE(webkit_web_view_is_loading(login_->Browser().View()));
  input_.Key(XK_Tab);
  EXPECT_TRUE(WaitForFocus("page:password"));
  input_.Key(XK_Escape);
  EXPECT_TRUE(RunUntil([&] { return !webkit_web_view_is_loading(login_->Browser().View()); }));
}

std::string PageCaseName(const ::testing::TestParamInfo<PageCase>& info) {
  return info.param.name;
}

TEST_P(InputMethodPage, AKeyDuringACompositionIsTheInputMethodsFirst) {
  KeyDuringComposition(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, InputMethodPage,
    ::testing::Values(
        // libpinyin turns to its next candidates: the focus stays.
        PageCase{"Tab", XK_Tab, false, false, "page:user", "", "", false, 1.0},
        // libpinyin leaves it: the round goes on, back to the gear, and the page keeps the word
        // the field showed as it lost the focus.
        PageCase{"ShiftTab", XK_Tab, true, false, "btnSettings", "你", "", false, 1.0},
        // The word is dropped; the load goes on.
        PageCase{"Escape", XK_Escape, false, false, "page:user", "", "", false, 1.0},
        // The latin letters are committed; the form is not sent.
        PageCase{"Enter", XK_Return, false, false, "page:user", "ni", "ni", false, 1.0},
        // libpinyin leaves it: the window reloads.
        PageCase{"F5", XK_F5, false, false, "", "", "", true, 1.0},
        // libpinyin keeps these while it composes: no reload, no zoom.
        PageCase{"CtrlR", XK_r, false, true, "page:user", "你", "", false, 1.0},
        PageCase{"CtrlEqual", XK_equal, false, true, "page:user", "你", "", false, 1.0}),
    PageCaseName);

TEST_P(Fcitx5Page, AKeyDuringACompositionIsTheInputMethodsFirst) {
  KeyDuringComposition(GetParam());
}

// fcitx5 shows "ni" itself while it composes.
INSTANTIATE_TEST_SUITE_P(
    Keys, Fcitx5Page,
    ::testing::Values(
        // fcitx5 moves to its next or its previous candidate: the word and the focus stay.
        PageCase{"Tab", XK_Tab, false, false, "page:user", "ni", "", false, 1.0},
        PageCase{"ShiftTab", XK_Tab, true, false, "page:user", "ni", "", false, 1.0},
        // The word is dropped; the load goes on.
        PageCase{"Escape", XK_Escape, false, false, "page:user", "", "", false, 1.0},
        // The latin letters are committed; the form is not sent.
        PageCase{"Enter", XK_Return, false, false, "page:user", "ni", "ni", false, 1.0},
        // fcitx5 leaves these: the window reloads, or zooms with the word still composed.
        PageCase{"F5", XK_F5, false, false, "", "", "", true, 1.0},
        PageCase{"CtrlR", XK_r, false, true, "", "", "", true, 1.0},
        PageCase{"CtrlEqual", XK_equal, false, true, "page:user", "ni", "", false, 1.1}),
    PageCaseName);

// With no composition open, the window's keys are as they always were: Tab goes on to the next
// control, Escape stops the load.
TEST_F(InputMethodTest, AfterTheCompositionTheKeysAreTheWindowsAgain) {
  KeysAfterComposition();
}
TEST_F(Fcitx5Test, AfterTheCompositionTheKeysAreTheWindowsAgain) {
  KeysAfterComposition();
}

// ---- The settings dialog and the password box ---------------------------------------------

enum class Box { kSettings, kPassword };

struct BoxCase {
  const char* name;
  Box box;
  unsigned keysym;
  const char* text;    // what the field holds after the key
  bool shift = false;  // held with the key
  bool kept = false;   // the composition stays as it was ("ni")
};

void PrintTo(const BoxCase& c, std::ostream* out) {
  *out << c.name;
}

class BoxTyping : public InputMethodBase {
 protected:
  using InputMethodBase::InputMethodBase;
  // Opens the box with the focus in its field and composes "ni" there.
  void OpenAndCompose(Box box) {
    if (box == Box::kPassword) site().SetAnswer("www.cobalune.com", MockSite::Answer::Auth);
    Open();
    if (box == Box::kSettings) {
      ASSERT_TRUE(RunUntil([&] { return !login_->Form().FirstLoad(); }));
      g_signal_emit_by_name(login_->Control("btnSettings"), "clicked");
      ASSERT_TRUE(login_->SettingsDialog());
      window_ = login_->SettingsDialog()->Window();
      field_ = login_->SettingsDialog()->Control("edTitle");
    } else {
      ASSERT_TRUE(
          RunUntil([&] { return login_->PasswordPrompt() && login_->PasswordPrompt()->Asking(); }));
      window_ = login_->PasswordPrompt()->Window();
      field_ = login_->PasswordPrompt()->Control("edUser");
    }
    ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(window_)));
    GiveKeyboard(window_);
    ASSERT_TRUE(RunUntil([&] { return FieldHasFocus(); }));
    watch_ = std::make_unique<fixture::CompositionWatch>(field_);
    ComposeNi([&] { return Text(); });
  }
  std::string Text() const { return gtk_editable_get_text(GTK_EDITABLE(field_)); }
  bool FieldHasFocus() const {
    GtkWidget* focus = gtk_window_get_focus(window_);
    return focus && (focus == field_ || gtk_widget_is_ancestor(focus, field_));
  }
  bool BoxOpen(Box box) const {
    return box == Box::kSettings ? login_->SettingsDialog() != nullptr
                                 : login_->PasswordPrompt() && login_->PasswordPrompt()->Asking();
  }

  // Types the key during the composition in the box's field and checks what follows.
  void KeyDuringComposition(const BoxCase& key);

  GtkWindow* window_ = nullptr;
  GtkWidget* field_ = nullptr;
};

class InputMethodBox : public BoxTyping, public ::testing::WithParamInterface<BoxCase> {
 protected:
  InputMethodBox() : BoxTyping(InputMethodKind::kIbus) {}
};
class Fcitx5Box : public BoxTyping, public ::testing::WithParamInterface<BoxCase> {
 protected:
  Fcitx5Box() : BoxTyping(InputMethodKind::kFcitx5) {}
};

void BoxTyping::KeyDuringComposition(const BoxCase& key) {
  ASSERT_NO_FATAL_FAILURE(OpenAndCompose(key.box));
  const int changes = watch_->Changes();
  KeyToTheInputMethod(key.keysym, key.shift);
  if (key.kept) {
    // The input method was given it (KeyToTheInputMethod), and once the field has had what it
    // said back, its word is as it was.
    EXPECT_TRUE(RunUntil([] { return !g_main_context_pending(nullptr); }));
    EXPECT_TRUE(watch_->Composing());
    EXPECT_EQ(watch_->Preedit(), "ni");
    EXPECT_EQ(watch_->Changes(), changes);
  } else {
    // The input method took it: its composition changed.
    EXPECT_TRUE(RunUntil([&] { return watch_->Changes() > changes; }));
  }
  EXPECT_TRUE(RunUntil([&] { return Text() == key.text; })) << Text();
  // The key was the input method's alone: the box is still open, the focus in the field.
  EXPECT_TRUE(BoxOpen(key.box));
  EXPECT_TRUE(FieldHasFocus());
  // With the composition over, Escape is the box's again.
  if (key.keysym == XK_Tab || key.kept) input_.Key(XK_Escape);
  ASSERT_TRUE(RunUntil([&] { return !watch_->Composing(); }));
  input_.Key(XK_Escape);
  EXPECT_TRUE(RunUntil([&] { return !BoxOpen(key.box); }));
}

std::string BoxCaseName(const ::testing::TestParamInfo<BoxCase>& info) {
  return info.param.name;
}

TEST_P(InputMethodBox, AKeyDuringACompositionIsTheInputMethodsFirst) {
  KeyDuringComposition(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, InputMethodBox,
    ::testing::Values(BoxCase{"SettingsTab", Box::kSettings, XK_Tab, ""},
                      BoxCase{"SettingsEscape", Box::kSettings, XK_Escape, ""},
                      BoxCase{"SettingsEnter", Box::kSettings, XK_Return, "ni"},
                      BoxCase{"PasswordTab", Box::kPassword, XK_Tab, ""},
                      BoxCase{"PasswordEscape", Box::kPassword, XK_Escape, ""},
                      BoxCase{"PasswordEnter", Box::kPassword, XK_Return, "ni"}),
    BoxCaseName);

TEST_P(Fcitx5Box, AKeyDuringACompositionIsTheInputMethodsFirst) {
  KeyDuringComposition(GetParam());
}

// fcitx5 moves among its candidates on Tab and Shift+Tab and leaves F5, which the boxes do
// nothing with: the word stays composed in the field.
INSTANTIATE_TEST_SUITE_P(
    Keys, Fcitx5Box,
    ::testing::Values(BoxCase{"SettingsTab", Box::kSettings, XK_Tab, "", false, true},
                      BoxCase{"SettingsShiftTab", Box::kSettings, XK_Tab, "", true, true},
                      BoxCase{"SettingsEscape", Box::kSettings, XK_Escape, ""},
                      BoxCase{"SettingsEnter", Box::kSettings, XK_Return, "ni"},
                      BoxCase{"SettingsF5", Box::kSettings, XK_F5, "", false, true},
                      BoxCase{"PasswordTab", Box::kPassword, XK_Tab, "", false, true},
                      BoxCase{"PasswordShiftTab", Box::kPassword, XK_Tab, "", true, true},
                      BoxCase{"PasswordEscape", Box::kPassword, XK_Escape, ""},
                      BoxCase{"PasswordEnter", Box::kPassword, XK_Return, "ni"},
                      BoxCase{"PasswordF5", Box::kPassword, XK_F5, "", false, true}),
    BoxCaseName);

}  // namespace
}  // namespace cobalune
