// The hand-off in the real program: a window the login page opens goes to the desktop's
// default browser (here a recording one); on the product site the launcher ends once the
// browser has the address. When the desktop cannot open it, the launcher stays and shows the
// address in a box. A page cannot flood the desktop with windows of its own.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <algorithm>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#endif

#include <map>
#include <memory>
#include <sstream>

#include "CannotOpenBox.h"
#include "EngineAllocator.h"
#include "Fixture.h"
#include "MainWindow.h"
#include "Program.h"
#include "RefusalTally.h"
#include "RenderingChoice.h"
#include "Utils.h"

namespace cobalune {
namespace {

using namespace std::chrono_literals;
using fixture::Program;
using fixture::RunFor;
using fixture::RunUntil;

constexpr char kLoginHost[] = "www.cobalune.com";
constexpr char kLoginPath[] = "/ClientLogin.aspx";
const std::string kProduct = "http://app.cobalune.com/main.aspx";
const std::string kFirstOfFlood = "http://example.org/flood/0";

// A login page running the script once it has loaded.
std::string PageRunning(const std::string& script) {
  return "<!doctype html><html><head><meta charset='utf-8'><title>Cobalune 登录</title></head>"
         "<body><p>登录成功</p><script>setTimeout(function(){" +
         script + "}, 300);</script></body></html>";
}

// Forty windows without a click, then a request that tells the test the page is through.
constexpr char kFlood[] =
    "for (var i = 0; i < 40; i++) window.open('http://example.org/flood/' + i);";
constexpr char kThrough[] = "fetch('/through');";

class HandOffTest : public fixture::GuiTest {};

// What a page opens, and what reaches the desktop's browser.
struct PageCase {
  const char* name;
  std::string script;
  std::vector<std::string> recorded;
  bool launcher_ends;  // with status 0; otherwise it stays
};

void PrintTo(const PageCase& c, std::ostream* out) {
  *out << c.name;
}

class WindowsThePageOpens : public HandOffTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(WindowsThePageOpens, ReachTheBrowser) {
  const PageCase& c = GetParam();
  site().SetPage(kLoginHost, kLoginPath, PageRunning(c.script));
  Program launcher(TestDir() / "app");
  launcher.Start();
  if (c.launcher_ends) {
    ASSERT_TRUE(launcher.WaitForExit());
    EXPECT_EQ(launcher.ExitStatus(), 0);
    ASSERT_TRUE(WaitForRecordedUris(c.recorded.size()));
  } else {
    ASSERT_TRUE(RunUntil([&] { return site().RequestCount("www.cobalune.com/through") > 0; }));
    ASSERT_TRUE(WaitForRecordedUris(c.recorded.size()));
    RunFor(1500ms);  // nothing more arrives
    EXPECT_TRUE(launcher.Running());
  }
  // Each address starts a browser process of its own, and two of them write down what they got
  // in whichever order they run: what arrived counts, not in which order.
  std::vector<std::string> recorded = RecordedUris(), expected = c.recorded;
  std::sort(recorded.begin(), recorded.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(recorded, expected);
}

INSTANTIATE_TEST_SUITE_P(
    , WindowsThePageOpens,
    ::testing::Values(
        PageCase{"ProductWindow", "window.open('" + kProduct + "');", {kProduct}, true},
        PageCase{"FloodWithoutAClick", std::string(kFlood) + kThrough, {kFirstOfFlood}, false},
        PageCase{"OtherWindowsWithoutAClick",
                 "window.open('http://www.cobalune.cn/ClientLogin.aspx');"  // a login channel
                 "window.open('https://app.cobalune.com/main.aspx');"       // https is no hand-off
                     + std::string(kThrough),
                 {"http://www.cobalune.cn/ClientLogin.aspx"},
                 false},
        PageCase{"ProductAfterAFlood",
                 std::string(kFlood) + "window.open('" + kProduct + "');",
                 {kFirstOfFlood, kProduct},
                 true},
        PageCase{"ProductGivenToAnEmptyWindowAfterAFlood",
                 std::string(kFlood) + "var w = window.open(); w.location = '" + kProduct + "';",
                 {kFirstOfFlood, kProduct},
                 true},
        PageCase{"FloodOfEmptyWindowsGivenAddresses",
                 "for (var i = 0; i < 40; i++) {"
                 "  var w = window.open();"
                 "  if (w) w.location = 'http://example.org/flood/' + i;"
                 "}" +
                     std::string(kThrough),
                 {kFirstOfFlood},
                 false}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return info.param.name; });

// The system's data folders as they are, less the applications they register, so that no
// program handles web addresses (GSettings schemas and the MIME database stay).
std::string DataDirsWithoutApplications() {
  std::string dirs;
  for (const char* const* dir = g_get_system_data_dirs(); *dir; ++dir) {
    const std::filesystem::path copy = fixture::MakeTempDir("system-data");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(*dir, error))
      if (entry.path().filename() != "applications")
        std::filesystem::create_directory_symlink(entry.path(), copy / entry.path().filename(),
                                                  error);
    dirs += (dirs.empty() ? "" : ":") + copy.string();
  }
  return dirs;
}

TEST_F(HandOffTest, WithoutABrowserTheLauncherStaysOpen) {
  site().SetPage(kLoginHost, kLoginPath, PageRunning("window.open('" + kProduct + "');"));
  // Folders that register nothing for web addresses, the user's or system-wide.
  const auto data = fixture::MakeTempDir("data"), config = fixture::MakeTempDir("config"),
             system_config = fixture::MakeTempDir("system-config");
  Program launcher(TestDir() / "app");
  launcher.Start({{"XDG_DATA_HOME", data.string()},
                  {"XDG_CONFIG_HOME", config.string()},
                  {"XDG_DATA_DIRS", DataDirsWithoutApplications()},
                  {"XDG_CONFIG_DIRS", system_config.string()}});
  ASSERT_TRUE(RunUntil([&] {
    return launcher.Stderr().find("could not open a window on app.cobalune.com") !=
               std::string::npos ||
           !launcher.Running();
  })) << launcher.Stderr();
  RunFor(1500ms);  // the launcher does not quit after all
  EXPECT_TRUE(launcher.Running()) << launcher.Stderr();
  EXPECT_TRUE(RecordedUris().empty());
}

// A default browser of the test's own (its .desktop file in XDG_DATA_HOME, chosen in
// XDG_CONFIG_HOME's mimeapps.list), which writes down the address it is given and then ends as
// the case says; kKeepRunning runs until the test is over.
struct OwnBrowser {
  static constexpr char kKeepRunning[] = "keep running";
  std::filesystem::path data, config, record, started, ended, stop;

  explicit OwnBrowser(const std::string& ending) {
    data = fixture::MakeTempDir("data");
    config = fixture::MakeTempDir("config");
    const std::filesystem::path bin = fixture::MakeTempDir("bin");
    record = bin / "record";
    started = bin / "started";
    ended = bin / "ended";
    stop = bin / "stop";
    const std::string wait = "while [ ! -e '" + stop.string() + "' ]; do sleep 0.05; done";
    const std::filesystem::path script = bin / "browser";
    fixture::WriteFile(script, "#!/bin/sh\ntrap \"echo > '" + ended.string() +
                                   "'\" EXIT\necho > '" + started.string() +
                                   "'\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n" +
                                   (ending == kKeepRunning ? wait : ending) + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(data / "applications");
    fixture::WriteFile(data / "applications" / "own-browser.desktop",
                       "[Desktop Entry]\nType=Application\nName=Own Browser\nExec=\"" +
                           script.string() +
                           "\" %u\nMimeType=x-scheme-handler/http;\nNoDisplay=true\n");
    fixture::WriteFile(config / "mimeapps.list",
                       "[Default Applications]\nx-scheme-handler/http=own-browser.desktop\n");
  }
  ~OwnBrowser() {
    // One that keeps running ends now.
    fixture::WriteFile(stop, "");
    if (std::filesystem::exists(started)) RunUntil([&] { return std::filesystem::exists(ended); });
  }
  static std::string Recorded(const std::filesystem::path& file) {
    return std::filesystem::exists(file) ? fixture::ReadFile(file) : "";
  }
  bool Running() const {
    return std::filesystem::exists(started) && !std::filesystem::exists(ended);
  }
};

struct BrowserCase {
  const char* name;
  std::string ending;  // how the browser's program ends once it has the address
  // How long a started browser must run to count (COBALUNE_TEST_LOAD_BOUNDS' last value); empty
  // for the launcher's own.
  std::string settles;
  bool launcher_stays;
};

void PrintTo(const BrowserCase& c, std::ostream* out) {
  *out << c.name;
}

class TheBrowsersOwnWord : public HandOffTest, public ::testing::WithParamInterface<BrowserCase> {};

TEST_P(TheBrowsersOwnWord, DecidesWhetherTheLauncherCloses) {
  const BrowserCase& c = GetParam();
  site().SetPage(kLoginHost, kLoginPath, PageRunning("window.open('" + kProduct + "');"));
  const OwnBrowser browser(c.ending);
  Program launcher(TestDir() / "app");
  std::string bounds = "120000,40000,80000,120000";
  if (!c.settles.empty()) bounds += "," + c.settles;
  launcher.Start({{"XDG_DATA_HOME", browser.data.string()},
                  {"XDG_CONFIG_HOME", browser.config.string()},
                  {"COBALUNE_TEST_LOAD_BOUNDS", bounds}});
  if (c.launcher_stays) {
    ASSERT_TRUE(RunUntil([&] {
      return launcher.Stderr().find("could not open a window on app.cobalune.com") !=
                 std::string::npos ||
             !launcher.Running();
    })) << launcher.Stderr();
    EXPECT_NE(launcher.Stderr().find("exited with code 3"), std::string::npos) << launcher.Stderr();
    RunFor(1500ms);  // the launcher does not quit after all
    EXPECT_TRUE(launcher.Running()) << launcher.Stderr();
    launcher.Terminate();
  } else {
    ASSERT_TRUE(launcher.WaitForExit()) << launcher.Stderr();
    EXPECT_EQ(launcher.ExitStatus(), 0) << launcher.Stderr();
  }
  EXPECT_EQ(OwnBrowser::Recorded(browser.record), kProduct + "\n");
  if (c.ending == OwnBrowser::kKeepRunning) {
    EXPECT_TRUE(browser.Running());  // it was the browser
  }
}

INSTANTIATE_TEST_SUITE_P(
    , TheBrowsersOwnWord,
    ::testing::Values(
        // A wrapper with no browser behind it, a browser that refuses to start: generous bounds,
        // so that a loaded machine never makes the failure look like a running browser.
        BrowserCase{"EndsWithAnErrorAtOnce", "exit 3", "60000", true},
        // It handed the address to a browser that was running already.
        BrowserCase{"EndsWithStatus0AtOnce", "exit 0", "60000", false},
        // It is the browser: the launcher's own while.
        BrowserCase{"KeepsRunning", OwnBrowser::kKeepRunning, "", false}),
    [](const ::testing::TestParamInfo<BrowserCase>& info) { return info.param.name; });

// A default browser the desktop starts over D-Bus (DBusActivatable), with no process of the
// launcher's: this test owns its name on the session bus and answers the launcher's request to
// open the address (org.freedesktop.Application.Open) as such a browser does, or with an error.
class DBusBrowser {
 public:
  static constexpr char kName[] = "com.cobalune.TestBrowser";

  DBusBrowser(GDBusConnection* bus, bool opens, bool startup_notify) : bus_(bus), opens_(opens) {
    data_ = fixture::MakeTempDir("data");
    config_ = fixture::MakeTempDir("config");
    std::filesystem::create_directories(data_ / "applications");
    // Exec fails, so that a browser started any other way would fail the test.
    fixture::WriteFile(data_ / "applications" / (std::string(kName) + ".desktop"),
                       "[Desktop Entry]\nType=Application\nName=Bus Browser\nExec=false %u\n"
                       "DBusActivatable=true\nMimeType=x-scheme-handler/http;\nNoDisplay=true\n" +
                           std::string(startup_notify ? "StartupNotify=true\n" : ""));
    fixture::WriteFile(config_ / "mimeapps.list", "[Default Applications]\nx-scheme-handler/http=" +
                                                      std::string(kName) + ".desktop\n");
    static const char kInterface[] =
        "<node><interface name='org.freedesktop.Application'>"
        "<method name='Open'><arg type='as' direction='in'/><arg type='a{sv}' direction='in'/>"
        "</method>"
        "<method name='Activate'><arg type='a{sv}' direction='in'/></method>"
        "</interface></node>";
    node_ = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable kVTable = {OnCall, nullptr, nullptr, {}};
    object_ = g_dbus_connection_register_object(
        bus_, "/com/cobalune/TestBrowser", node_->interfaces[0], &kVTable, this, nullptr, nullptr);
    owner_ = g_bus_own_name_on_connection(
        bus_, kName, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) {
          static_cast<DBusBrowser*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
  }
  ~DBusBrowser() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, object_);
    g_dbus_node_info_unref(node_);
  }
  DBusBrowser(const DBusBrowser&) = delete;
  DBusBrowser& operator=(const DBusBrowser&) = delete;

  bool Owned() const { return owned_; }
  const std::vector<std::string>& Opened() const { return opened_; }
  std::map<std::string, std::string> Environment() const {
    return {{"XDG_DATA_HOME", data_.string()}, {"XDG_CONFIG_HOME", config_.string()}};
  }

 private:
  static void OnCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<DBusBrowser*>(data);
    if (g_str_equal(method, "Open")) {
      GVariantIter* uris = nullptr;
      g_variant_get(parameters, "(as@a{sv})", &uris, nullptr);
      for (const char* uri = nullptr; g_variant_iter_next(uris, "&s", &uri);)
        self->opened_.push_back(uri);
      g_variant_iter_free(uris);
    }
    if (self->opens_)
      g_dbus_method_invocation_return_value(invocation, nullptr);
    else
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "the profile is in use");
  }

  GDBusConnection* bus_;
  bool opens_;
  std::filesystem::path data_, config_;
  GDBusNodeInfo* node_ = nullptr;
  guint object_ = 0, owner_ = 0;
  bool owned_ = false;
  std::vector<std::string> opened_;
};

TEST_F(HandOffTest, ABrowserStartedOverDBusTakesTheAddressWhenItAnswers) {
  auto bus = GRef<GDBusConnection>::Adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) GTEST_SKIP() << "no session bus (run the tests under tools/with-display)";
  site().SetPage(kLoginHost, kLoginPath, PageRunning("window.open('" + kProduct + "');"));
  for (const auto& [opens, startup_notify] : {std::pair(true, true), std::pair(false, true),
                                              std::pair(true, false), std::pair(false, false)}) {
    SCOPED_TRACE(std::string(opens ? "answered" : "answered with an error") +
                 (startup_notify ? ", with a token" : ", without a token"));
    DBusBrowser browser(bus.get(), opens, startup_notify);
    ASSERT_TRUE(RunUntil([&] { return browser.Owned(); }));
    Program launcher(fixture::MakeTempDir("app"));
    launcher.Start(browser.Environment());
    if (opens) {
      ASSERT_TRUE(launcher.WaitForExit()) << launcher.Stderr();
      EXPECT_EQ(launcher.ExitStatus(), 0);
    } else {
      ASSERT_TRUE(RunUntil([&] {
        return launcher.Stderr().find("the profile is in use") != std::string::npos ||
               !launcher.Running();
      })) << launcher.Stderr();
      RunFor(1500ms);  // the launcher does not quit after all
      EXPECT_TRUE(launcher.Running()) << launcher.Stderr();
      launcher.Terminate();
    }
    EXPECT_EQ(browser.Opened(), std::vector<std::string>{kProduct});
  }
}

// Whether the display gives the launcher an activation token to hand on: an X server always (the
// start-up notification's id); a Wayland compositor when it offers xdg-activation (or GNOME's
// own protocol, gtk_shell1).
bool DisplayGivesTokens() {
  GdkDisplay* display = gdk_display_get_default();
#ifdef GDK_WINDOWING_WAYLAND
  if (fixture::OnWayland())
    return gdk_wayland_display_query_registry(display, "xdg_activation_v1") ||
           gdk_wayland_display_query_registry(display, "gtk_shell1");
#endif
  return display != nullptr;
}

TEST_F(HandOffTest, TheBrowserGetsTheDesktopsActivationToken) {
  site().SetPage(kLoginHost, kLoginPath, PageRunning("window.open('" + kProduct + "');"));
  Program launcher(TestDir() / "app");
  // Started from a desktop that handed the launcher a token of its own: that one is used up.
  launcher.Start({{"XDG_ACTIVATION_TOKEN", "launchers-own-token"}});
  ASSERT_TRUE(launcher.WaitForExit());
  ASSERT_TRUE(WaitForRecordedUris(1));
  const std::vector<fixture::LaunchTokens> tokens = RecordedTokens();
  ASSERT_EQ(tokens.size(), 1u);
  if (DisplayGivesTokens()) {
    ASSERT_TRUE(tokens[0].activation_token.has_value());
    EXPECT_NE(*tokens[0].activation_token, "");
    EXPECT_NE(*tokens[0].activation_token, "launchers-own-token");
    EXPECT_EQ(tokens[0].startup_id, tokens[0].activation_token);
  } else {
    EXPECT_EQ(tokens[0].activation_token, std::nullopt);
    EXPECT_EQ(tokens[0].startup_id, std::nullopt);
  }
}

// What the launcher sets for the engine's processes alone (the larger allocator cache; on a
// machine without a GPU, the renderers) is not the desktop browser's: it starts with the
// desktop's own values, set or not.
TEST_F(HandOffTest, TheBrowserGetsTheDesktopsOwnEngineVariables) {
  site().SetPage(kLoginHost, kLoginPath, PageRunning("window.open('" + kProduct + "');"));
  const struct {
    const char* tunables;  // the desktop's GLIBC_TUNABLES and GSK_RENDERER; empty: unset
    const char* renderer;
    const char* recorded;  // as the browser has them: "=value", or empty when unset
  } cases[] = {{"", "", "\t"},
               {"glibc.malloc.arena_max=2", "gl", "=glibc.malloc.arena_max=2\t=gl"}};
  std::string expected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    Program launcher(fixture::MakeTempDir("app"));
    // An empty entry removes the variable.
    launcher.Start(
        {{kGlibcTunablesVariable, cases[i].tunables}, {kGskRendererVariable, cases[i].renderer}});
    ASSERT_TRUE(launcher.WaitForExit()) << launcher.Stderr();
    ASSERT_TRUE(WaitForRecordedUris(i + 1));
    expected += std::string(cases[i].recorded) + "\n";
  }
  EXPECT_EQ(fixture::ReadFile(TestDir() / "recorded-uris-engine-variables"), expected);
}

TEST_F(HandOffTest, WindowsRefusedInALoopWriteABoundedLog) {
  // Two hundred windows on addresses and two hundred without; the page then moves on.
  site().SetPage(kLoginHost, kLoginPath,
                 PageRunning("for (var i = 0; i < 200; i++) window.open('http://example.org/f/' + "
                             "i);"
                             "for (var j = 0; j < 200; j++) window.open();"
                             "fetch('/through').then(function () { location.href = '/next'; });"));
  site().SetPage(kLoginHost, "/next",
                 "<!doctype html><html><head><title>Next</title></head><body></body></html>");
  Program launcher(TestDir() / "app");
  launcher.Start();
  // The count is written once the next page is shown.
  ASSERT_TRUE(RunUntil([&] {
    return launcher.Stderr().find("more windows the page opened were refused") != std::string::npos;
  })) << launcher.Stderr();
  // One window on an address and four without went through; the rest were refused.
  constexpr int kRefused = 199 + 196;
  int told = 0;
  std::istringstream log(launcher.Stderr());
  std::vector<std::string> counts;
  for (std::string line; std::getline(log, line);) {
    if (line.find("was not opened") != std::string::npos ||
        line.find("was refused") != std::string::npos)
      ++told;
    if (line.find("more windows the page opened were refused") != std::string::npos)
      counts.push_back(line.substr(line.find("...")));
  }
  EXPECT_EQ(told, RefusalTally::kToldOneByOne) << launcher.Stderr();
  EXPECT_EQ(counts, std::vector<std::string>{
                        "... " + std::to_string(kRefused - RefusalTally::kToldOneByOne) +
                        " more windows the page opened were refused"});
  launcher.Terminate();
}

// The login window in this process.
class InProcessHandOffTest : public HandOffTest {
 protected:
  void TearDown() override {
    login_.reset();
    FinalizeUtils(settings_);
    HandOffTest::TearDown();
  }

  void Open() {
    settings_.AppDir = TestDir().string() + "/";
    LoadConfig(settings_);
    login_ = std::make_unique<MainWindow>(nullptr, settings_);
    login_->Show();
  }

  // The box the login window owns, once it is shown.
  GtkWindow* WaitForBox() {
    GtkWindow* box = nullptr;
    RunUntil([&] { return (box = FindBox()) != nullptr; });
    return box;
  }
  GtkWindow* FindBox() {
    const std::vector<GtkWindow*> boxes = FindBoxes();
    return boxes.empty() ? nullptr : boxes.back();
  }
  std::vector<GtkWindow*> FindBoxes() {
    std::vector<GtkWindow*> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
      GtkWindow* window = GTK_WINDOW(item->data);
      if (gtk_window_get_transient_for(window) == login_->Window() &&
          g_strcmp0(gtk_window_get_title(window), kCannotOpenTitle) == 0 &&
          gtk_widget_get_visible(GTK_WIDGET(window)))
        found.push_back(window);
    }
    g_list_free(windows);
    return found;
  }

  Settings settings_;  // the program's, read from this test's folder
  std::unique_ptr<MainWindow> login_;
};

// The widgets of a tree, depth first.
void CollectWidgets(GtkWidget* widget, std::vector<GtkWidget*>& widgets) {
  widgets.push_back(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child))
    CollectWidgets(child, widgets);
}

GtkWidget* FindButton(GtkWindow* box, const char* label) {
  std::vector<GtkWidget*> widgets;
  CollectWidgets(GTK_WIDGET(box), widgets);
  for (GtkWidget* widget : widgets)
    if (GTK_IS_BUTTON(widget) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), label) == 0)
      return widget;
  return nullptr;
}

std::vector<std::string> LabelTexts(GtkWindow* box, bool selectable_only) {
  std::vector<GtkWidget*> widgets;
  CollectWidgets(GTK_WIDGET(box), widgets);
  std::vector<std::string> texts;
  for (GtkWidget* widget : widgets)
    if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget) &&
        (!selectable_only || gtk_label_get_selectable(GTK_LABEL(widget))))
      texts.push_back(gtk_label_get_text(GTK_LABEL(widget)));
  return texts;
}

std::optional<std::string> ClipboardText() {
  struct Read {
    bool done = false;
    std::optional<std::string> text;
  } read;
  gdk_clipboard_read_text_async(
      gdk_display_get_clipboard(gdk_display_get_default()), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* read = static_cast<Read*>(data);
        GCharPtr text(gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr));
        if (text) read->text = text.get();
        read->done = true;
      },
      &read);
  RunUntil([&] { return read.done; });
  return read.text;
}

TEST_F(InProcessHandOffTest, BoxShowsTheAddressCopiesItAndTheLoginWindowStays) {
  fixture::UnusableDefaultBrowser no_browser;
  site().SetPage(kLoginHost, kLoginPath, PageRunning("window.open('" + kProduct + "');"));
  Open();
  GtkWindow* box = WaitForBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(gtk_window_get_modal(box));
  EXPECT_EQ(LabelTexts(box, true), std::vector<std::string>{kProduct});
  const std::vector<std::string> texts = LabelTexts(box, false);
  EXPECT_NE(std::find(texts.begin(), texts.end(), kCannotOpenText), texts.end());
  ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(box), 2));
  EXPECT_TRUE(
      fixture::SaveScreenshot(GTK_WIDGET(box), fixture::ScreenshotPath("handoff-failed.png")));

  GtkWidget* copy = FindButton(box, kCopyAddressButton);
  GtkWidget* close = FindButton(box, kCloseButton);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(close, nullptr);
  g_signal_emit_by_name(copy, "clicked");
  EXPECT_EQ(ClipboardText(), kProduct);
  EXPECT_EQ(FindBox(), box);  // still open

  g_signal_emit_by_name(close, "clicked");
  EXPECT_TRUE(RunUntil([&] { return FindBox() == nullptr; }));
  RunFor(500ms);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(login_->Window())));
  EXPECT_FALSE(login_->Form().HandedOff());
  EXPECT_TRUE(login_->Form().PendingHandOff().empty());
}

TEST_F(InProcessHandOffTest, TheLoginWindowLeavesAtOnceAndComesBackWhenTheBrowserFails) {
  fixture::HeldDefaultBrowser browser;
  site().SetPage(kLoginHost, kLoginPath, PageRunning("window.open('" + kProduct + "');"));
  Open();
  GtkWidget* window = GTK_WIDGET(login_->Window());
  // The browser has the address and runs: the window is off the screen, not closed.
  ASSERT_TRUE(WaitForRecordedUris(1));
  ASSERT_TRUE(RunUntil([&] { return !gtk_widget_get_visible(window); }));
  EXPECT_TRUE(login_->Form().AwayForHandOff());
  EXPECT_FALSE(login_->Form().HandedOff());
  EXPECT_EQ(FindBox(), nullptr);
  // It ends with an error a moment later: the window comes back with the box.
  browser.End(1);
  GtkWindow* box = WaitForBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(window));
  EXPECT_TRUE(gtk_widget_get_mapped(window));
  EXPECT_EQ(LabelTexts(box, true), std::vector<std::string>{kProduct});
  EXPECT_FALSE(login_->Form().HandedOff());
  EXPECT_FALSE(login_->Form().AwayForHandOff());
}

TEST_F(InProcessHandOffTest, FailedLaunchesShareOneBox) {
  const std::string other = "http://app.cobalune.cn/main.aspx";
  const std::string third = "http://app.cobalune.net/main.aspx";
  site().SetPage(kLoginHost, kLoginPath, PageRunning(""));
  Open();
  // The page opens product windows, and the desktop fails each, one after the other, as the
  // engine layer reports them.
  for (const std::string& url : {kProduct, other, kProduct, third}) {
    login_->BrowserControl().TranslateUrl(url);
    login_->NewWindow2();
    login_->NewWindowFailed(url);
  }
  // The box shows once the login window is on the screen: never over a window the compositor
  // does not show yet, where it might never be drawn.
  ASSERT_NE(WaitForBox(), nullptr);
  ASSERT_EQ(FindBoxes().size(), 1u);
  GtkWindow* box = FindBoxes().front();
  // Each address once, in the order they failed.
  EXPECT_EQ(LabelTexts(box, true), (std::vector<std::string>{kProduct, other, third}));
  ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(box), 2));
  EXPECT_TRUE(fixture::SaveScreenshot(GTK_WIDGET(box),
                                      fixture::ScreenshotPath("handoff-failed-several.png")));
  // The button copies them all, one a line.
  g_signal_emit_by_name(FindButton(box, kCopyAddressButton), "clicked");
  EXPECT_EQ(ClipboardText(), kProduct + "\n" + other + "\n" + third);
  EXPECT_FALSE(login_->Form().HandedOff());
  // Once it is closed, the next failure has a box of its own again.
  g_signal_emit_by_name(FindButton(box, kCloseButton), "clicked");
  ASSERT_TRUE(RunUntil([&] { return FindBoxes().empty(); }));
  login_->NewWindowFailed(third);
  ASSERT_EQ(FindBoxes().size(), 1u);
  EXPECT_EQ(LabelTexts(FindBoxes().front(), true), std::vector<std::string>{third});
}

TEST_F(InProcessHandOffTest, NothingReachesTheWindowAfterTheHandOff) {
  // The page goes on after it opened the product window: every 50 ms a request that says when
  // the page made it. The first one is answered before the window opens, so there is always one
  // from before the hand-off, however fast that comes.
  site().SetPage(
      kLoginHost, kLoginPath,
      PageRunning("fetch('/tick/' + Date.now()).then(function(){ window.open('" + kProduct +
                  "'); setInterval(function(){ fetch('/tick/' + Date.now()); }, 50); "
                  "});"));
  Open();
  ASSERT_TRUE(RunUntil([&] { return login_->Form().HandedOff(); }));
  const int64_t handed_off_ms = g_get_real_time() / 1000;
  GList* windows = gtk_window_list_toplevels();
  EXPECT_EQ(g_list_find(windows, login_->Window()), nullptr);  // closed
  g_list_free(windows);
  ASSERT_TRUE(WaitForRecordedUris(1));
  EXPECT_EQ(RecordedUris(), std::vector<std::string>{kProduct});

  // The page is stopped: requests made before may still arrive, none made after.
  RunFor(1s);
  int64_t last_tick_ms = 0;
  for (const std::string& request : site().Requests())
    if (request.starts_with("www.cobalune.com/tick/"))
      last_tick_ms = std::max<int64_t>(last_tick_ms, std::stoll(request.substr(22)));
  EXPECT_GT(last_tick_ms, 0);
  EXPECT_LE(last_tick_ms, handed_off_ms);
  // Events that were still on their way reach nothing: no box, no load.
  const size_t requests = site().Requests().size();
  login_->NewWindowFailed("http://example.org/late");
  login_->DocumentComplete();
  RunFor(200ms);
  EXPECT_EQ(FindBox(), nullptr);
  EXPECT_EQ(site().Requests().size(), requests);
}

}  // namespace
}  // namespace cobalune
