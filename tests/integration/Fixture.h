// Helpers for the integration tests: real GTK windows and the real engine under Xvfb, against
// the mock site on 127.0.0.1. In the style of WebKit's own API tests, they block: run the main
// loop until something holds, or fail after a while.
//
// The process environment (Fixture.cpp sets it up before main, so before GTK and WebKit read
// it):
// - a private temporary folder, removed at exit, holding XDG_DATA_HOME, XDG_CONFIG_HOME and
//   XDG_CACHE_HOME (so WebKit's cookies and cache, GIO's default applications and GTK's
//   settings are the test's own), and the download folder (XDG_DOWNLOAD_DIR);
// - XDG_DATA_DIRS: links to the shared data GTK and the engine need (settings schemas, MIME
//   types, icons, themes, fonts) and no applications, so no browser of the machine is seen;
//   XDG_CONFIG_DIRS: an empty folder, so no system-wide configuration either;
// - WEBKIT_DISABLE_DMABUF_RENDERER=1 and NO_AT_BRIDGE=1;
// - SOFTHSM2_CONF naming a SoftHSM configuration whose token folder is the process's own, empty
//   until a test makes a token there (the machine's tokens are never seen);
// - a recording default browser: a .desktop handler for http and https (taking part in start-up
//   notification, as browsers do) whose program writes each URL it is given, and the activation
//   tokens in its environment, to the running test's record (GuiTest::RecordedUris,
//   GuiTest::RecordedTokens), and its SOUP_GSSAPI_TRUSTED_URIS ("=value", or an empty line when
//   unset) to the record's "-trusted-uris" file, its GLIBC_TUNABLES and GSK_RENDERER to its
//   "-engine-variables" file;
// - the mock site (MockSite) on 127.0.0.1, and http_proxy pointing at it with
//   no_proxy=127.0.0.1,localhost, so the product's domains load from it without DNS. Other
//   proxy variables are cleared; COBALUNE_TEST_LOAD_BOUNDS gives silent channels generous
//   bounds (tests of silent channels set their own); GSettings uses the memory backend;
//   GTK_A11Y=test (accessibility kept in process, as GTK's own tests read it) and
//   MESA_SHADER_CACHE_DISABLE=true unless set.
// With --own-display (main.cpp), the process also gets an X server of its own (Xvfb, ended with
// the process) as DISPLAY: tests that give input through the X server (XInput.h) run so, never
// on the display the other tests share (tests/CMakeLists.txt names them). --small-screen gives
// it a laptop's 1366 x 768 screen, for the tests of windows that must fit one.
// With --wayland, the process runs on the headless Wayland compositor tools/with-display starts
// (tools/with-wayland): WAYLAND_DISPLAY names its socket in XDG_RUNTIME_DIR, the compositor's
// own folder; GDK_BACKEND=wayland and no DISPLAY.
// Otherwise it runs on X: GDK_BACKEND=x11 and no WAYLAND_DISPLAY, whatever the desktop is.
// Programs a test starts inherit the choice.
// With COBALUNE_KEEP_TEST_FILES set, the folder is kept (screenshots, records) and named at exit.
// GLib reads the XDG folders once per process: they are fresh for each test when each test
// runs in its own process (as ctest runs them), and shared by the tests of one process when a
// test binary runs several. Child processes started by a test inherit all of this.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "GRef.h"
#include "MockSite.h"
#include "WebBrowserWithUI.h"
#include "WebKitBrowser.h"

namespace cobalune::fixture {

using namespace std::chrono_literals;

// The three channels' login pages as the mock site counts their requests.
inline const std::string kLogin0 = "www.cobalune.com/ClientLogin.aspx";
inline const std::string kLogin1 = "www.cobalune.cn/ClientLogin.aspx";
inline const std::string kLogin2 = "www.cobalune.net/ClientLogin.aspx";
using Milliseconds = std::chrono::milliseconds;

// How long a test waits for what it needs before it fails. Only an upper bound, far above what
// a 2-core machine loaded by parallel tests (and other work) takes: a passing test never waits
// it out.
constexpr Milliseconds kWaitLimit = 60s;

// ---- The process environment -------------------------------------------------------------

// The private temporary folder of this process.
const std::filesystem::path& ProcessDir();
// Where a download would be written (XDG_DOWNLOAD_DIR).
std::filesystem::path DownloadDir();
// The mock site of this process; GuiTest resets it before each test.
MockSite& Site();

// Starts an X server of this process's own and makes it DISPLAY; before GTK starts.
// screen: Xvfb's, as WIDTHxHEIGHTxDEPTH.
void StartOwnDisplay(const std::string& screen = "1280x1024x24");
bool HasOwnDisplay();
// Makes the tests' Wayland compositor this process's display, before GTK starts; false when
// none was started for the tests (COBALUNE_TEST_WAYLAND_DISPLAY is not set).
bool UseTestCompositor();
// Makes the X server in DISPLAY this process's display, before GTK starts.
void UseX();
// Whether this process's windows are on Wayland.
bool OnWayland();

// While one lives, the recording default browser cannot be started (its program is not
// executable), so a launch fails as on a desktop without a usable browser.
class UnusableDefaultBrowser {
 public:
  UnusableDefaultBrowser();
  ~UnusableDefaultBrowser();
  UnusableDefaultBrowser(const UnusableDefaultBrowser&) = delete;
  UnusableDefaultBrowser& operator=(const UnusableDefaultBrowser&) = delete;
};

// While one lives, the recording default browser keeps running once it has written down its
// address, until End(status) lets it end with that status, as a browser that fails a moment
// after it started does (the object going ends it with status 0).
class HeldDefaultBrowser {
 public:
  HeldDefaultBrowser();
  ~HeldDefaultBrowser();
  HeldDefaultBrowser(const HeldDefaultBrowser&) = delete;
  HeldDefaultBrowser& operator=(const HeldDefaultBrowser&) = delete;
  void End(int status);

 private:
  std::string recorder_;  // the script as it was
  bool ended_ = false;
};

// ---- Main loop ---------------------------------------------------------------------------

// Runs the default main context until done() holds; false when it still does not hold after
// timeout. done() is checked at least every 50 ms, so it may also watch files or processes.
bool RunUntil(const std::function<bool()>& done, Milliseconds timeout = kWaitLimit);
// Runs the default main context for the given time (for "nothing happens" checks).
void RunFor(Milliseconds period);

// ---- Files and ports ---------------------------------------------------------------------

// A new empty folder inside the process folder.
std::filesystem::path MakeTempDir(std::string_view prefix = "tmp");
std::string ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, std::string_view text);
// A port on 127.0.0.1 that was just bound and released, so nothing listens there; never one
// of WebKit's blocked ports.
uint16_t ClosedPort();

// ---- Windows -----------------------------------------------------------------------------

// Waits until the window has painted `frames` more frames (the first draw when it was just
// presented).
bool WaitForFrames(GtkWidget* window, int frames = 1, Milliseconds timeout = kWaitLimit);
// Waits until each widget is mapped and laid out (has a size): the keyboard's focus passes over
// widgets that are not, so a Tab order asked before then is the window's half-built one.
bool WaitUntilLaidOut(const std::vector<GtkWidget*>& widgets, Milliseconds timeout = kWaitLimit);
// Renders the widget as it is now into a PNG file. Wait for a draw first.
bool SaveScreenshot(GtkWidget* widget, const std::filesystem::path& png);
// Where a screenshot named `name` is kept for people to look at: the build folder's
// screenshots folder, made when missing; "wayland-" goes before the name on Wayland.
std::filesystem::path ScreenshotPath(const std::string& name);
// Reads one pixel of a PNG file as 0xRRGGBB; nullopt when it cannot be read.
std::optional<uint32_t> PixelAt(const std::filesystem::path& png, int x, int y);

// ---- Web views ---------------------------------------------------------------------------

// Waits until the page has painted its current document (two animation frames), and the
// window has drawn that. The engine may paint a new document a while after it completed, so a
// screenshot of a page should wait for this first.
bool WaitForPagePaint(WebKitWebView* view, Milliseconds timeout = kWaitLimit);

// Runs script in the page's main world and gives its result as text (JSON for objects);
// nullopt when the script failed or did not finish in time.
std::optional<std::string> EvaluateScript(WebKitWebView* view, const std::string& script,
                                          Milliseconds timeout = kWaitLimit);

// The log domain and the message of a structured GLib log record; null where it has none.
std::pair<const char*, const char*> DomainAndMessage(const GLogField* fields, gsize count);

// The program's own log records, as GLib's writer gets them: kept from the first call of
// RecordProgramLog in the process on (GLib takes one writer per process), each call starting
// the list afresh; every record still goes to GLib's own writer too.
void RecordProgramLog();
const std::vector<std::string>& ProgramLog();
// How many of those records hold the text.
int ProgramLogCount(const std::string& text);

// A key press as the window's own shortcuts take it first: the shortcut whose trigger names the
// key runs. false when none does or it let the key go on.
bool PressWindowShortcut(GtkWindow* window, guint key, GdkModifierType state);

// ---- Objects freed -----------------------------------------------------------------------

// Objects a test expects to be gone by its end, watched through weak references (as WebKit's
// own test fixtures do).
class FreedCheck {
 public:
  FreedCheck() = default;
  ~FreedCheck();
  FreedCheck(const FreedCheck&) = delete;
  FreedCheck& operator=(const FreedCheck&) = delete;

  // Watches the object from now on; false when it is alive and watched already.
  bool Watch(GObject* object, std::string name);
  // Runs the default main context until every watched object is freed, up to timeout; fails the
  // running test once for each that is still alive, naming it. Forgets them all.
  void ExpectAllFreed(Milliseconds timeout = kWaitLimit);

 private:
  struct Watched {
    std::string name;
    GObject* object = nullptr;  // only while alive
  };
  static void OnFreed(gpointer watched, GObject* gone);
  void Clear();

  std::vector<std::unique_ptr<Watched>> watched_;  // stable addresses for the weak references
};

// ---- Test bases --------------------------------------------------------------------------

// The activation tokens a program was started with; nullopt when the variable was not set.
struct LaunchTokens {
  std::optional<std::string> activation_token;  // XDG_ACTIVATION_TOKEN
  std::optional<std::string> startup_id;        // DESKTOP_STARTUP_ID
};

// A test with GTK windows. Resets the mock site and starts a fresh record of the default
// browser; windows made by NewWindow are destroyed afterwards.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  MockSite& site() { return Site(); }
  // An empty folder of this test's own.
  const std::filesystem::path& TestDir() const { return test_dir_; }
  // A presented top-level window of the given size, destroyed at the end of the test (also when
  // the test has closed it).
  GtkWindow* NewWindow(int width = 800, int height = 600);

  // The URLs the recording default browser was started with during this test, in order.
  std::vector<std::string> RecordedUris() const;
  bool WaitForRecordedUris(size_t count, Milliseconds timeout = kWaitLimit) const;
  // The tokens of each of those starts, in the same order.
  std::vector<LaunchTokens> RecordedTokens() const;

 private:
  std::filesystem::path test_dir_;
  // Held, so that a window the test closed itself is still there to be destroyed again.
  std::vector<GRef<GtkWindow>> windows_;
};

// The host handler of the login window's browser control, recording the calls it gets.
class RecordingHost : public TWebBrowserWithUI {
 public:
  HRESULT ShowContextMenu() override;
  HRESULT GetHostInfo(DOCHOSTUIINFO& info) override;
  HRESULT TranslateUrl(const std::string& url) override;

  std::vector<std::string> translated;  // every URL given to TranslateUrl, in order
  int context_menu_calls = 0;
  int host_info_calls = 0;
};

// The events of a browser, recorded.
class RecordingEvents : public IBrowserEvents {
 public:
  explicit RecordingEvents(const RecordingHost& host) : host_(host) {}
  void DocumentComplete() override;
  void NewWindow2() override;
  void NewWindowOpened(const std::string& url) override { opened_urls.push_back(url); }
  void NewWindowFailed(const std::string& url) override { failed_urls.push_back(url); }

  // Set by the test that owns the browser.
  IBrowserComponent* browser = nullptr;
  int completes = 0;
  std::vector<std::string> titles;           // DocumentTitle() at each completion
  std::vector<std::string> new_window_urls;  // the host's last URL at each NewWindow2
  std::vector<std::string> opened_urls;      // addresses the desktop's browser took
  std::vector<std::string> failed_urls;      // addresses the desktop could not open
  std::function<void()> on_complete;         // runs inside DocumentComplete when set
  std::function<void()> on_new_window;       // runs inside NewWindow2 when set

 private:
  const RecordingHost& host_;
};

// A WebKitBrowser filling an 800 x 600 window, its host handler and its events recorded. When
// the test ends, its web view and every hidden view it kept for a window the page opened without
// an address must be freed, or the test fails.
class BrowserTest : public GuiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Navigates and waits for the next completed document; false when none came in time.
  bool LoadAndWait(const std::string& url, Milliseconds timeout = kWaitLimit);
  // Waits until `count` documents in all have completed.
  bool WaitForCompletes(int count, Milliseconds timeout = kWaitLimit);
  std::string LastTitle() const { return events_.titles.empty() ? "" : events_.titles.back(); }
  std::optional<std::string> Eval(const std::string& script) {
    return EvaluateScript(browser_->View(), script);
  }

  RecordingHost host_;
  RecordingEvents events_{host_};
  std::unique_ptr<WebKitBrowser> browser_;
  GtkWindow* window_ = nullptr;

 private:
  // Hidden views come and go during the test: the browser's list of them is read whenever a
  // view is asked to make a window, and again just after, and whenever one of them navigates
  // or is asked to close, which are the moments before the browser drops one.
  static gboolean OnViewSignal(GSignalInvocationHint* hint, guint count, const GValue* params,
                               gpointer self);
  static gboolean OnSampleIdle(gpointer self);
  void WatchHiddenViews();

  FreedCheck freed_;
  std::vector<std::pair<guint, gulong>> hooks_;  // signal id, emission hook id
  guint sample_idle_ = 0;
  int hidden_views_seen_ = 0;
};

}  // namespace cobalune::fixture
