#include "Fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "GRef.h"
#include "Log.h"

namespace cobalune::fixture {
namespace {

namespace fs = std::filesystem;

// Ports WebKit refuses to connect to in this range of use.
constexpr std::array<uint16_t, 10> kBlockedPorts = {6000, 6566, 6665, 6666,  6667,
                                                    6668, 6669, 6697, 10080, 4190};

constexpr char kRecorderDesktopId[] = "cobalune-test-browser.desktop";

// An X server of this process alone (Xvfb), ended with the process, also when a test crashes.
class PrivateDisplay {
 public:
  explicit PrivateDisplay(const std::string& screen) {
    // Found before the fork: the child only makes async-signal-safe calls (other threads run).
    GCharPtr xvfb(g_find_program_in_path("Xvfb"));
    if (!xvfb) throw std::runtime_error("Xvfb is not installed");
    const char* const argv[] = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                                screen.c_str(), "-nolisten",  "tcp", nullptr};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for Xvfb");
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("cannot start Xvfb");
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // dup2 clears close-on-exec on the copy; fd 3 is where -displayfd writes.
      if (dup2(fds[1], 3) < 0) _exit(127);
      if (null >= 0) dup2(null, STDERR_FILENO);
      execve(xvfb.get(), const_cast<char* const*>(argv), environ);
      _exit(127);
    }
    close(fds[1]);
    if (null >= 0) close(null);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  ~PrivateDisplay() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

 private:
  pid_t pid_ = -1;
};

std::unique_ptr<PrivateDisplay>& OwnDisplay() {
  static std::unique_ptr<PrivateDisplay> display;
  return display;
}

// Everything the process gets before main: see Fixture.h.
class ProcessEnvironment {
 public:
  ProcessEnvironment() {
    std::string pattern = (fs::temp_directory_path() / "cobalune-gui-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    dir_ = pattern;
    const fs::path data = dir_ / "data", config = dir_ / "config", cache = dir_ / "cache";
    for (const fs::path& folder :
         {data / "applications", config, cache, dir_ / "Downloads", dir_ / "bin", dir_ / "tests"})
      fs::create_directories(folder);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    // The machine's shared data less its applications, and no system-wide configuration: a
    // test sees the recording browser only, never a browser installed on the machine.
    setenv("XDG_DATA_DIRS", SystemDataWithoutApplications().c_str(), 1);
    fs::create_directories(dir_ / "system-config");
    setenv("XDG_CONFIG_DIRS", (dir_ / "system-config").c_str(), 1);
    // The engine draws without DMA-BUF, which renders blank with some graphics drivers, and
    // nothing talks to an accessibility bus of the desktop.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    WriteFile(config / "user-dirs.dirs",
              "XDG_DOWNLOAD_DIR=\"" + (dir_ / "Downloads").string() + "\"\n");
    // Settings stay in memory: nothing of the developer's desktop, nothing written to it.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // GTK's in-process accessibility records (no bus), which its accessibility tests read.
    setenv("GTK_A11Y", "test", 0);
    // Each process starts with an empty cache folder anyway, and the GL driver's cache writer
    // would outlive the folder at exit.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    // SoftHSM keeps its tokens in a folder of the process's own, empty until a test makes one:
    // no test sees the machine's tokens.
    fs::create_directories(dir_ / "softhsm-tokens");
    WriteFile(dir_ / "softhsm2.conf",
              "directories.tokendir = " + (dir_ / "softhsm-tokens").string() +
                  "\nobjectstore.backend = file\nlog.level = ERROR\n");
    setenv("SOFTHSM2_CONF", (dir_ / "softhsm2.conf").c_str(), 1);
    InstallRecorder(data, config);

    site_ = std::make_unique<MockSite>(0);
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                             "ftp_proxy", "FTP_PROXY", "NO_PROXY"})
      unsetenv(name);
    setenv("http_proxy", site_->ProxyUrl().c_str(), 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    // The site answers at once: a machine loaded enough to delay the engine's first request by
    // seconds must not look like a silent channel. Tests of silent channels set their own.
    setenv("COBALUNE_TEST_LOAD_BOUNDS", "120000,40000,80000,120000", 1);
  }

  ~ProcessEnvironment() {
    site_.reset();
    if (getenv("COBALUNE_KEEP_TEST_FILES")) {
      fprintf(stderr, "Test files kept in %s\n", dir_.c_str());
      return;
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  const fs::path& Dir() const { return dir_; }
  MockSite& Site() { return *site_; }
  // The file the recording browser appends to; each test points it at its own record.
  fs::path RecorderTarget() const { return dir_ / "bin" / "record-target"; }

  // The program of the recording browser.
  fs::path Recorder() const { return dir_ / "bin" / "record-uri"; }

 private:
  void InstallRecorder(const fs::path& data, const fs::path& config) {
    const fs::path script = Recorder();
    // The tokens first: a test that has seen the URL finds its tokens written.
    WriteFile(script,
              "#!/bin/sh\n"
              "# The default browser of the tests: writes down each URL it is given, and the\n"
              "# activation tokens it was started with (\"=token\", or nothing when unset), and\n"
              "# the hosts it trusts with the Kerberos ticket, its allocator tunables and its GTK\n"
              "# renderer (the same form).\n"
              "target=$(cat '" +
                  RecorderTarget().string() +
                  "')\n"
                  "printf '%s\\t%s\\n' \"${XDG_ACTIVATION_TOKEN+=}${XDG_ACTIVATION_TOKEN-}\" "
                  "\"${DESKTOP_STARTUP_ID+=}${DESKTOP_STARTUP_ID-}\" >> \"$target-tokens\"\n"
                  "printf '%s\\n' \"${SOUP_GSSAPI_TRUSTED_URIS+=}${SOUP_GSSAPI_TRUSTED_URIS-}\" "
                  ">> \"$target-trusted-uris\"\n"
                  "printf '%s\\t%s\\n' \"${GLIBC_TUNABLES+=}${GLIBC_TUNABLES-}\" "
                  "\"${GSK_RENDERER+=}${GSK_RENDERER-}\" >> \"$target-engine-variables\"\n"
                  "printf '%s\\n' \"$1\" >> \"$target\"\n");
    fs::permissions(script, fs::perms::owner_all);
    WriteFile(RecorderTarget(), (dir_ / "recorded-outside-tests").string());
    WriteFile(data / "applications" / kRecorderDesktopId,
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Test Browser\n"
              "Exec=\"" +
                  script.string() +
                  "\" %u\n"
                  "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n"
                  "StartupNotify=true\n"
                  "NoDisplay=true\n");
    WriteFile(config / "mimeapps.list", std::string("[Default Applications]\n") +
                                            "x-scheme-handler/http=" + kRecorderDesktopId + "\n" +
                                            "x-scheme-handler/https=" + kRecorderDesktopId + "\n");
  }

  // One folder for each of the machine's data folders (XDG_DATA_DIRS, or its default), in the
  // same order, holding links to what GTK and the engine read there (settings schemas, MIME
  // types, icons, themes, fonts, emoji data) and no applications; joined as XDG_DATA_DIRS wants.
  std::string SystemDataWithoutApplications() const {
    static constexpr std::array<const char*, 7> kShared = {"glib-2.0", "gtk-4.0", "mime",   "icons",
                                                           "themes",   "fonts",   "pixmaps"};
    const char* given = getenv("XDG_DATA_DIRS");
    std::istringstream machine(given && *given ? given : "/usr/local/share:/usr/share");
    std::string dirs, source;
    for (int n = 0; std::getline(machine, source, ':');) {
      if (source.empty()) continue;
      const fs::path copy = dir_ / "system-data" / std::to_string(n++);
      fs::create_directories(copy);
      for (const char* name : kShared) {
        std::error_code missing;
        if (fs::is_directory(fs::path(source) / name, missing))
          fs::create_directory_symlink(fs::path(source) / name, copy / name);
      }
      dirs += (dirs.empty() ? "" : ":") + copy.string();
    }
    return dirs;
  }

  fs::path dir_;
  std::unique_ptr<MockSite> site_;
};

ProcessEnvironment& Environment() {
  static ProcessEnvironment environment;
  return environment;
}

// Before main, and so before gtk_init and the first WebKit object.
[[maybe_unused]] const bool kEnvironmentReady = (Environment(), true);

void OnFramePainted(GdkFrameClock*, int* remaining) {
  --*remaining;
}

}  // namespace

void StartOwnDisplay(const std::string& screen) {
  if (!OwnDisplay()) OwnDisplay() = std::make_unique<PrivateDisplay>(screen);
}

bool HasOwnDisplay() {
  return OwnDisplay() != nullptr;
}

bool UseTestCompositor() {
  const char* given = getenv("COBALUNE_TEST_WAYLAND_DISPLAY");
  if (!given || !*given) return false;
  // The compositor's own runtime folder: GTK does not connect without one.
  const fs::path socket(given);
  setenv("XDG_RUNTIME_DIR", socket.parent_path().c_str(), 1);
  setenv("WAYLAND_DISPLAY", socket.filename().c_str(), 1);
  setenv("GDK_BACKEND", "wayland", 1);
  unsetenv("DISPLAY");
  return true;
}

void UseX() {
  // GTK would take a Wayland display over X when it has both.
  unsetenv("WAYLAND_DISPLAY");
  setenv("GDK_BACKEND", "x11", 1);
}

bool OnWayland() {
  GdkDisplay* display = gdk_display_get_default();
  return display && g_type_name(G_OBJECT_TYPE(display)) == std::string_view("GdkWaylandDisplay");
}

const fs::path& ProcessDir() {
  return Environment().Dir();
}

fs::path DownloadDir() {
  return ProcessDir() / "Downloads";
}

MockSite& Site() {
  return Environment().Site();
}

UnusableDefaultBrowser::UnusableDefaultBrowser() {
  fs::permissions(Environment().Recorder(), fs::perms::owner_read | fs::perms::owner_write);
}

UnusableDefaultBrowser::~UnusableDefaultBrowser() {
  fs::permissions(Environment().Recorder(), fs::perms::owner_all);
}

namespace {

fs::path HeldBrowserEnd() {
  return Environment().Dir() / "bin" / "held-browser-end";
}

// Replaced by rename, so a copy that runs reads on in the old script.
void WriteRecorder(const std::string& script) {
  WriteFile(Environment().Recorder(), script);
  fs::permissions(Environment().Recorder(), fs::perms::owner_all);
}

}  // namespace

HeldDefaultBrowser::HeldDefaultBrowser() : recorder_(ReadFile(Environment().Recorder())) {
  std::error_code missing;
  fs::remove(HeldBrowserEnd(), missing);
  const std::string end = HeldBrowserEnd().string();
  WriteRecorder(recorder_ + "while [ ! -s '" + end + "' ]; do sleep 0.05; done\nexit \"$(cat '" +
                end + "')\"\n");
}

HeldDefaultBrowser::~HeldDefaultBrowser() {
  if (!ended_) End(0);
  WriteRecorder(recorder_);
}

void HeldDefaultBrowser::End(int status) {
  ended_ = true;
  WriteFile(HeldBrowserEnd(), std::to_string(status) + "\n");
}

bool RunUntil(const std::function<bool()>& done, Milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Wakes the loop up now and then, so done() may watch things the loop does not see.
  const guint tick = g_timeout_add(
      50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = done();
  while (!held && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  g_source_remove(tick);
  return held;
}

void RunFor(Milliseconds period) {
  RunUntil([] { return false; }, period);
}

fs::path MakeTempDir(std::string_view prefix) {
  std::string pattern = (ProcessDir() / (std::string(prefix) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& file, std::string_view text) {
  // Written beside and renamed, so a reader never sees half a file.
  const fs::path partial = file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + partial.string());
  }
  fs::rename(partial, file);
}

uint16_t ClosedPort() {
  for (;;) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(fd);
    if (!bound) throw std::runtime_error("cannot bind a port on 127.0.0.1");
    const uint16_t port = ntohs(address.sin_port);
    if (std::find(kBlockedPorts.begin(), kBlockedPorts.end(), port) == kBlockedPorts.end())
      return port;
  }
}

bool WaitUntilLaidOut(const std::vector<GtkWidget*>& widgets, Milliseconds timeout) {
  return RunUntil(
      [&] {
        for (GtkWidget* widget : widgets)
          if (!gtk_widget_get_mapped(widget) || gtk_widget_get_width(widget) <= 0 ||
              gtk_widget_get_height(widget) <= 0)
            return false;
        return true;
      },
      timeout);
}

bool WaitForFrames(GtkWidget* window, int frames, Milliseconds timeout) {
  if (!RunUntil([window] { return gtk_widget_get_mapped(window); }, timeout)) return false;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  if (!clock) return false;
  int remaining = frames;
  const gulong handler =
      g_signal_connect(clock, "after-paint", G_CALLBACK(OnFramePainted), &remaining);
  gtk_widget_queue_draw(window);
  const bool painted = RunUntil(
      [&] {
        if (remaining > 0) gtk_widget_queue_draw(window);
        return remaining <= 0;
      },
      timeout);
  g_signal_handler_disconnect(clock, handler);
  return painted;
}

std::filesystem::path ScreenshotPath(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(COBALUNE_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(folder);
  // The Wayland runs draw their own decorations: their pictures are kept beside the X ones.
  return folder / (OnWayland() ? "wayland-" + name : name);
}

namespace {

// One try at the picture; names what failed.
std::optional<std::string> TryScreenshot(GtkWidget* widget, const fs::path& png) {
  const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
  GtkNative* native = gtk_widget_get_native(widget);
  if (width <= 0 || height <= 0 || !native) return "the widget has no size or window";
  GskRenderer* renderer = gtk_native_get_renderer(native);
  if (!renderer) return "the window has no renderer";
  auto paintable = GRef<GdkPaintable>::Adopt(gtk_widget_paintable_new(widget));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable.get(), snapshot, width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (!node) return "the widget drew nothing";
  const graphene_rect_t area =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  auto texture = GRef<GdkTexture>::Adopt(gsk_renderer_render_texture(renderer, node, &area));
  gsk_render_node_unref(node);
  if (!texture) return "the renderer made no texture";
  if (!gdk_texture_save_to_png(texture.get(), png.c_str())) return "the file was not written";
  return std::nullopt;
}

}  // namespace

bool SaveScreenshot(GtkWidget* widget, const fs::path& png) {
  // A widget whose size is being worked out again (a busy machine lays out late) draws nothing
  // until its next frame: the picture waits for that frame, a few times at most.
  std::optional<std::string> failure = TryScreenshot(widget, png);
  for (int frame = 0; failure && frame < 5; ++frame) {
    GtkRoot* root = gtk_widget_get_root(widget);
    if (root) WaitForFrames(GTK_WIDGET(root), 1);
    failure = TryScreenshot(widget, png);
  }
  if (failure) ADD_FAILURE() << "No picture " << png.filename() << ": " << *failure;
  return !failure;
}

std::optional<uint32_t> PixelAt(const fs::path& png, int x, int y) {
  GError* error = nullptr;
  auto texture = GRef<GdkTexture>::Adopt(gdk_texture_new_from_filename(png.c_str(), &error));
  if (!texture) {
    g_clear_error(&error);
    return std::nullopt;
  }
  const int width = gdk_texture_get_width(texture.get());
  const int height = gdk_texture_get_height(texture.get());
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  // GDK's download format is premultiplied ARGB in native byte order (B, G, R, A in memory).
  std::vector<guchar> pixels(static_cast<size_t>(width) * height * 4);
  gdk_texture_download(texture.get(), pixels.data(), static_cast<gsize>(width) * 4);
  const guchar* pixel = &pixels[(static_cast<size_t>(y) * width + x) * 4];
  return (uint32_t{pixel[2]} << 16) | (uint32_t{pixel[1]} << 8) | pixel[0];
}

bool WaitForPagePaint(WebKitWebView* view, Milliseconds timeout) {
  auto done = std::make_shared<bool>(false);
  webkit_web_view_call_async_javascript_function(
      view,
      "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "return true;",
      -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        std::unique_ptr<std::shared_ptr<bool>> holder(static_cast<std::shared_ptr<bool>*>(data));
        GError* error = nullptr;
        auto value = GRef<JSCValue>::Adopt(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), async, &error));
        g_clear_error(&error);
        **holder = true;
      },
      new std::shared_ptr<bool>(done));
  if (!RunUntil([&] { return *done; }, timeout)) return false;
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  return !root || WaitForFrames(GTK_WIDGET(root), 2, timeout);
}

namespace {

// Whether a shortcut's trigger is the key pressed, also as one of its alternatives.
bool Triggers(GtkShortcutTrigger* trigger, GtkShortcutTrigger* pressed) {
  if (GTK_IS_ALTERNATIVE_TRIGGER(trigger))
    return Triggers(gtk_alternative_trigger_get_first(GTK_ALTERNATIVE_TRIGGER(trigger)), pressed) ||
           Triggers(gtk_alternative_trigger_get_second(GTK_ALTERNATIVE_TRIGGER(trigger)), pressed);
  return gtk_shortcut_trigger_equal(trigger, pressed);
}

}  // namespace

std::pair<const char*, const char*> DomainAndMessage(const GLogField* fields, gsize count) {
  const char* domain = nullptr;
  const char* message = nullptr;
  for (gsize i = 0; i < count; ++i) {
    if (g_str_equal(fields[i].key, "GLIB_DOMAIN"))
      domain = static_cast<const char*>(fields[i].value);
    if (g_str_equal(fields[i].key, "MESSAGE")) message = static_cast<const char*>(fields[i].value);
  }
  return {domain, message};
}

namespace {

std::vector<std::string>& ProgramLogRecords() {
  static std::vector<std::string> records;
  return records;
}

GLogWriterOutput ProgramLogWriter(GLogLevelFlags level, const GLogField* fields, gsize count,
                                  gpointer data) {
  const auto [domain, message] = DomainAndMessage(fields, count);
  if (domain && message && g_str_equal(domain, kLogDomain)) ProgramLogRecords().push_back(message);
  return g_log_writer_default(level, fields, count, data);
}

}  // namespace

void RecordProgramLog() {
  static std::once_flag writer;
  std::call_once(writer, [] { g_log_set_writer_func(ProgramLogWriter, nullptr, nullptr); });
  ProgramLogRecords().clear();
}

const std::vector<std::string>& ProgramLog() {
  return ProgramLogRecords();
}

int ProgramLogCount(const std::string& text) {
  int found = 0;
  for (const std::string& record : ProgramLogRecords())
    found += record.find(text) != std::string::npos;
  return found;
}

bool PressWindowShortcut(GtkWindow* window, guint key, GdkModifierType state) {
  GCharPtr name(gtk_accelerator_name(key, state));
  auto pressed = GRef<GtkShortcutTrigger>::Adopt(gtk_shortcut_trigger_parse_string(name.get()));
  GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(window));
  gboolean handled = FALSE;
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && !handled; ++i) {
    auto controller = GRef<GObject>::Adopt(G_OBJECT(g_list_model_get_item(controllers, i)));
    if (!GTK_IS_SHORTCUT_CONTROLLER(controller.get())) continue;
    GListModel* shortcuts = G_LIST_MODEL(controller.get());
    for (guint j = 0; j < g_list_model_get_n_items(shortcuts) && !handled; ++j) {
      auto shortcut = GRef<GtkShortcut>::Adopt(GTK_SHORTCUT(g_list_model_get_item(shortcuts, j)));
      if (!Triggers(gtk_shortcut_get_trigger(shortcut.get()), pressed.get())) continue;
      handled = gtk_shortcut_action_activate(gtk_shortcut_get_action(shortcut.get()),
                                             GTK_SHORTCUT_ACTION_EXCLUSIVE, GTK_WIDGET(window),
                                             gtk_shortcut_get_arguments(shortcut.get()));
    }
  }
  g_object_unref(controllers);
  return handled;
}

std::optional<std::string> EvaluateScript(WebKitWebView* view, const std::string& script,
                                          Milliseconds timeout) {
  struct Result {
    bool done = false;
    std::optional<std::string> text;
  };
  auto result = std::make_shared<Result>();
  auto* keep = new std::shared_ptr<Result>(result);
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        std::unique_ptr<std::shared_ptr<Result>> holder(
            static_cast<std::shared_ptr<Result>*>(data));
        GError* error = nullptr;
        auto value = GRef<JSCValue>::Adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error));
        if (value) {
          GCharPtr text(jsc_value_is_object(value.get()) && !jsc_value_is_array(value.get())
                            ? jsc_value_to_json(value.get(), 0)
                            : jsc_value_to_string(value.get()));
          (*holder)->text = text ? text.get() : "";
        }
        g_clear_error(&error);
        (*holder)->done = true;
      },
      keep);
  RunUntil([&] { return result->done; }, timeout);
  return result->text;
}

// ---- FreedCheck --------------------------------------------------------------------------

FreedCheck::~FreedCheck() {
  Clear();
}

bool FreedCheck::Watch(GObject* object, std::string name) {
  for (const auto& watched : watched_)
    if (watched->object == object) return false;
  watched_.push_back(std::make_unique<Watched>(Watched{std::move(name), object}));
  g_object_weak_ref(object, OnFreed, watched_.back().get());
  return true;
}

void FreedCheck::OnFreed(gpointer watched, GObject*) {
  static_cast<Watched*>(watched)->object = nullptr;
}

void FreedCheck::ExpectAllFreed(Milliseconds timeout) {
  // The engine may hold a view a while longer, until its page process has let go of it.
  RunUntil(
      [&] {
        return std::all_of(watched_.begin(), watched_.end(),
                           [](const auto& watched) { return !watched->object; });
      },
      timeout);
  for (const auto& watched : watched_)
    if (watched->object) ADD_FAILURE() << watched->name << " was not freed when the test ended";
  Clear();
}

void FreedCheck::Clear() {
  for (const auto& watched : watched_)
    if (watched->object) g_object_weak_unref(watched->object, OnFreed, watched.get());
  watched_.clear();
}

// ---- GuiTest -----------------------------------------------------------------------------

void GuiTest::SetUp() {
  Site().Reset();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  test_dir_ = MakeTempDir("tests/" + name);
  // The recording browser writes into this test's record from now on.
  WriteFile(Environment().RecorderTarget(), (test_dir_ / "recorded-uris").string());
}

void GuiTest::TearDown() {
  // Destroying a window twice does nothing the second time.
  for (const GRef<GtkWindow>& window : windows_) gtk_window_destroy(window.get());
  windows_.clear();
  // Lets the windows go before the next test.
  RunFor(50ms);
}

GtkWindow* GuiTest::NewWindow(int width, int height) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_default_size(window, width, height);
  windows_.push_back(GRef<GtkWindow>::Ref(window));
  gtk_window_present(window);
  return window;
}

std::vector<std::string> GuiTest::RecordedUris() const {
  std::vector<std::string> uris;
  std::istringstream lines(ReadFile(test_dir_ / "recorded-uris"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) uris.push_back(line);
  return uris;
}

std::vector<LaunchTokens> GuiTest::RecordedTokens() const {
  std::vector<LaunchTokens> launches;
  std::istringstream lines(ReadFile(test_dir_ / "recorded-uris-tokens"));
  const auto field = [](const std::string& text) -> std::optional<std::string> {
    if (text.empty()) return std::nullopt;
    return text.substr(1);  // after the "="
  };
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    launches.push_back({field(line.substr(0, tab)), field(line.substr(tab + 1))});
  }
  return launches;
}

bool GuiTest::WaitForRecordedUris(size_t count, Milliseconds timeout) const {
  return RunUntil([&] { return RecordedUris().size() >= count; }, timeout);
}

// ---- Recording host and events -----------------------------------------------------------

HRESULT RecordingHost::ShowContextMenu() {
  ++context_menu_calls;
  return TWebBrowserWithUI::ShowContextMenu();
}

HRESULT RecordingHost::GetHostInfo(DOCHOSTUIINFO& info) {
  ++host_info_calls;
  return TWebBrowserWithUI::GetHostInfo(info);
}

HRESULT RecordingHost::TranslateUrl(const std::string& url) {
  translated.push_back(url);
  return TWebBrowserWithUI::TranslateUrl(url);
}

void RecordingEvents::DocumentComplete() {
  ++completes;
  titles.push_back(browser ? browser->DocumentTitle() : "");
  if (on_complete) on_complete();
}

void RecordingEvents::NewWindow2() {
  new_window_urls.push_back(host_.LastUrl());
  if (on_new_window) on_new_window();
}

// ---- BrowserTest -------------------------------------------------------------------------

void BrowserTest::SetUp() {
  GuiTest::SetUp();
  window_ = NewWindow(800, 600);
  // The real bounds for silence; a generous one for a page that does not answer, which a loaded
  // machine's page process must never look like.
  LoadBounds bounds;
  bounds.unresponsive = LoadBoundsFromEnvironment().unresponsive;
  browser_ = std::make_unique<WebKitBrowser>(events_, host_, bounds);
  events_.browser = browser_.get();
  gtk_window_set_child(window_, browser_->Widget());
  freed_.Watch(G_OBJECT(browser_->View()), "the web view");
  for (const char* signal : {"create", "decide-policy", "close"}) {
    const guint id = g_signal_lookup(signal, WEBKIT_TYPE_WEB_VIEW);
    hooks_.emplace_back(id, g_signal_add_emission_hook(id, 0, OnViewSignal, this, nullptr));
  }
}

void BrowserTest::TearDown() {
  for (const auto& [signal, hook] : hooks_) g_signal_remove_emission_hook(signal, hook);
  hooks_.clear();
  if (sample_idle_) g_source_remove(sample_idle_);
  sample_idle_ = 0;
  WatchHiddenViews();
  browser_.reset();
  GuiTest::TearDown();
  freed_.ExpectAllFreed();
}

gboolean BrowserTest::OnViewSignal(GSignalInvocationHint*, guint, const GValue*, gpointer data) {
  // Hooks run before the handlers: a view the browser is about to drop is still on its list,
  // and a view being made is not on it yet, so the list is read again once the signal is over.
  auto* self = static_cast<BrowserTest*>(data);
  self->WatchHiddenViews();
  if (!self->sample_idle_)
    self->sample_idle_ = g_idle_add_full(G_PRIORITY_HIGH, OnSampleIdle, self, nullptr);
  return TRUE;  // stays connected
}

gboolean BrowserTest::OnSampleIdle(gpointer data) {
  auto* self = static_cast<BrowserTest*>(data);
  self->sample_idle_ = 0;
  self->WatchHiddenViews();
  return G_SOURCE_REMOVE;
}

void BrowserTest::WatchHiddenViews() {
  if (!browser_) return;
  for (WebKitWebView* view : browser_->BlankWindowViews())
    if (freed_.Watch(G_OBJECT(view), "hidden view " + std::to_string(hidden_views_seen_ + 1) +
                                         " (a window the page opened without an address)"))
      ++hidden_views_seen_;
}

bool BrowserTest::LoadAndWait(const std::string& url, Milliseconds timeout) {
  const int before = events_.completes;
  browser_->Navigate(url);
  return WaitForCompletes(before + 1, timeout);
}

bool BrowserTest::WaitForCompletes(int count, Milliseconds timeout) {
  return RunUntil([&] { return events_.completes >= count; }, timeout);
}

}  // namespace cobalune::fixture
