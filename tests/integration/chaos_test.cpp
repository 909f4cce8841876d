// Random faults and random user actions, in the real login window with the real engine and the
// mock site. Whatever each channel does (silence, an answer cut or stalled halfway, a page that
// freezes as it loads or after, one that waits in its own message box, asks for a password,
// sends itself to a dead address, loses its process, shows a certificate nobody trusts, or
// whose picture trickles for ever), behind a proxy that may ask for a password too, and whatever
// the user presses meanwhile (F5, Ctrl+R, Escape, Alt+Left, a channel picked, 重试, a letter
// typed into the page), the window comes to rest: on a painted page of the channel its list
// names, or on the error panel with one line for each channel tried. A healthy channel picked
// then loads, and no page process is left busy.
//
// A seed decides the faults, the actions and their moments, and every failure names it:
// COBALUNE_CHAOS_SEED=N runs seed N in place of the fixed ones (the first case runs it, the
// others skip). The keys go through the X server, as the user's do, so the suite runs on an X
// server of its own (tests/CMakeLists.txt).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Fixture.h"
#include "GRef.h"
#include "Log.h"
#include "LoginWindowFixture.h"
#include "MainWindow.h"
#include "TlsSite.h"
#include "Utils.h"
#include "XInput.h"

// Xlib comes last: its macros (None, Bool, Status, Below) would break the names above.
#include <X11/keysym.h>
#include <dlfcn.h>
#include <gdk/x11/gdkx.h>

namespace cobalune {
namespace {

using namespace std::chrono_literals;
using fixture::RunFor;
using fixture::RunUntil;
using Answer = MockSite::Answer;
using std::chrono::milliseconds;

const std::string kLoginTitle = "Cobalune 登录";
const std::array<std::string, 3> kHosts = {"www.cobalune.com", "www.cobalune.cn",
                                           "www.cobalune.net"};
// Each channel's own pages carry a band of its colour along their top, so that a picture of
// the view tells whose page it shows.
const std::array<std::string, 3> kBandColors = {"#dc1e1e", "#1eaa1e", "#1e1edc"};

// The fixed seeds: one case each, so that the cases run side by side.
constexpr uint32_t kFirstSeed = 1;
constexpr uint32_t kSeedCount = 30;

// Once the last action is done, how long the window has to come to rest (a few times the
// silence bound: a retry's sequence of three silent channels, on a loaded machine).
constexpr milliseconds kRestLimit = 35s;
// At rest means unchanged this long: longer than any page's own timer below.
constexpr milliseconds kRestHeld = 3s;
constexpr int kLongestPageTimerMs = 2000;
// A healthy channel picked at the end shows within this (it is waited for up to the silence
// bound, and a frozen page before it may have to be ended first).
constexpr milliseconds kPickLimit = 30s;

// Short bounds, each with room on a busy 2-core machine.
LoadBounds ChaosBounds() {
  LoadBounds bounds;
  bounds.silence = 6000ms;
  bounds.probe_after = 1000ms;
  bounds.give_up_after = 2500ms;
  bounds.unresponsive = 2000ms;
  return bounds;
}

// ---- What a seed decides ----------------------------------------------------------------

enum class Fault {
  kHealthy,
  kHang,
  kStall,
  kCut,
  kFreezeAtLoad,
  kFreezeAfterLoad,
  kAlert,
  kAuthConfirmed,
  kAuthCancelled,
  kUntrustedCertificate,
  kPageProcessKilled,
  kForwardToSilence,
  kForwardToClosedPort,
  kTricklingPicture,
  kStallWhilePictureTrickles,
};

struct FaultKind {
  Fault fault;
  int weight;
  const char* name;
};

constexpr FaultKind kFaultKinds[] = {
    {Fault::kHealthy, 4, "healthy"},
    {Fault::kHang, 1, "hang"},
    {Fault::kStall, 1, "stall"},
    {Fault::kCut, 1, "cut"},
    {Fault::kFreezeAtLoad, 1, "freezes as it loads"},
    {Fault::kFreezeAfterLoad, 1, "freezes after it loaded"},
    {Fault::kAlert, 1, "alert"},
    {Fault::kAuthConfirmed, 1, "401, answered 确定"},
    {Fault::kAuthCancelled, 1, "401, answered 取消"},
    {Fault::kUntrustedCertificate, 1, "untrusted certificate"},
    {Fault::kPageProcessKilled, 1, "page process killed"},
    {Fault::kForwardToSilence, 1, "forwards itself to a silent server"},
    {Fault::kForwardToClosedPort, 1, "forwards itself to a closed port"},
    {Fault::kTricklingPicture, 1, "a picture that trickles"},
    {Fault::kStallWhilePictureTrickles, 1, "stops halfway while its picture trickles"},
};

const char* FaultName(Fault fault) {
  for (const FaultKind& kind : kFaultKinds)
    if (kind.fault == fault) return kind.name;
  return "?";
}

enum class ProxyAsks { kNo, kConfirmed, kCancelled };

enum class Act { kNothing, kF5, kCtrlR, kEscape, kPick, kRetry, kAltLeft, kLetter };

struct ChannelPlan {
  Fault fault = Fault::kHealthy;
  int timer_ms = 0;        // the page's own timer (freeze, forward, alert), the kill's delay
  bool at_once = false;    // alert: while the page is parsed (else after its load event)
  bool at_commit = false;  // kill: once the page is in view (else as its load starts)
  bool same_site = false;  // forward to silence: a path of its own server (else 127.0.0.1's)
};

struct ActionPlan {
  Act act = Act::kNothing;
  int delay_ms = 0;  // after the action before (the first: after the window opened)
  int channel = 0;   // kPick
  char letter = 'a';
};

struct Plan {
  uint32_t seed = 0;
  std::array<ChannelPlan, 3> channels;
  ProxyAsks proxy = ProxyAsks::kNo;
  int start_channel = 0;
  int final_channel = 0;  // made healthy and picked at the end
  std::vector<ActionPlan> actions;
};

Plan MakePlan(uint32_t seed) {
  std::mt19937 random(seed);
  const auto below = [&random](uint32_t count) { return static_cast<int>(random() % count); };
  Plan plan;
  plan.seed = seed;
  int total = 0;
  for (const FaultKind& kind : kFaultKinds) total += kind.weight;
  int certificates = 0;
  for (ChannelPlan& channel : plan.channels) {
    for (;;) {
      int draw = below(static_cast<uint32_t>(total));
      for (const FaultKind& kind : kFaultKinds) {
        if (draw < kind.weight) {
          channel.fault = kind.fault;
          break;
        }
        draw -= kind.weight;
      }
      // One channel at least stays on the mock site, to be made healthy at the end.
      if (channel.fault != Fault::kUntrustedCertificate || certificates < 2) break;
    }
    if (channel.fault == Fault::kUntrustedCertificate) ++certificates;
    channel.timer_ms = below(kLongestPageTimerMs + 1);
    channel.at_once = below(2) == 0;
    channel.at_commit = below(2) == 0;
    channel.same_site = below(2) == 0;
  }
  const int proxy = below(20);
  plan.proxy = proxy < 3   ? ProxyAsks::kConfirmed
               : proxy < 5 ? ProxyAsks::kCancelled
                           : ProxyAsks::kNo;
  plan.start_channel = below(3);
  std::vector<int> on_site;
  for (int channel = 0; channel < 3; ++channel)
    if (plan.channels[channel].fault != Fault::kUntrustedCertificate) on_site.push_back(channel);
  plan.final_channel = on_site[below(static_cast<uint32_t>(on_site.size()))];
  const int count = below(5);
  for (int i = 0; i < count; ++i) {
    ActionPlan action;
    action.delay_ms = below(3001);
    action.act = static_cast<Act>(below(8));
    action.channel = below(3);
    action.letter = static_cast<char>('a' + below(26));
    plan.actions.push_back(action);
  }
  return plan;
}

std::string ActName(const ActionPlan& action) {
  switch (action.act) {
    case Act::kNothing:
      return "nothing";
    case Act::kF5:
      return "F5";
    case Act::kCtrlR:
      return "Ctrl+R";
    case Act::kEscape:
      return "Escape";
    case Act::kPick:
      return "pick channel " + std::to_string(action.channel);
    case Act::kRetry:
      return "重试";
    case Act::kAltLeft:
      return "Alt+Left";
    case Act::kLetter:
      return std::string("letter ") + action.letter;
  }
  return "?";
}

std::string Describe(const Plan& plan) {
  std::ostringstream text;
  text << "seed " << plan.seed << "\nfaults:";
  for (int channel = 0; channel < 3; ++channel) {
    const ChannelPlan& c = plan.channels[channel];
    text << "\n  channel " << channel << ": " << FaultName(c.fault);
    switch (c.fault) {
      case Fault::kFreezeAfterLoad:
      case Fault::kForwardToClosedPort:
        text << " (after " << c.timer_ms << " ms)";
        break;
      case Fault::kForwardToSilence:
        text << " (after " << c.timer_ms << " ms, "
             << (c.same_site ? "a path of its own server" : "another server") << ")";
        break;
      case Fault::kAlert:
        text << (c.at_once ? " (as the page is parsed)" : " (after its load, +")
             << (c.at_once ? "" : std::to_string(c.timer_ms) + " ms)");
        break;
      case Fault::kPageProcessKilled:
        text << " (" << c.timer_ms << " ms after its load " << (c.at_commit ? "commits" : "starts")
             << ")";
        break;
      default:
        break;
    }
  }
  text << "\nproxy asks for a password: "
       << (plan.proxy == ProxyAsks::kNo          ? "no"
           : plan.proxy == ProxyAsks::kConfirmed ? "yes, answered 确定"
                                                 : "yes, answered 取消")
       << "\nstarts on channel " << plan.start_channel << "; at the end channel "
       << plan.final_channel << " is made healthy and picked\nactions:";
  if (plan.actions.empty()) text << " none";
  for (const ActionPlan& action : plan.actions)
    text << "\n  after " << action.delay_ms << " ms: " << ActName(action);
  return text.str();
}

// ---- The journal: the program's log, the load machine's trace and the test's own steps ----

class Journal {
 public:
  static Journal& Get() {
    static Journal journal;
    return journal;
  }
  void Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    last_.clear();
    origin_ = g_get_monotonic_time();
  }
  long Ms() const { return static_cast<long>((g_get_monotonic_time() - origin_) / 1000); }
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string stamp = "+" + std::to_string(Ms()) + " ms ";
    // A line that repeats (the page's answer each second) is kept once, with its count.
    if (!lines_.empty() && line == last_) {
      ++repeats_;
      lines_.back() = first_stamp_ + line + " (" + std::to_string(repeats_ + 1) +
                      " times, the last +" + std::to_string(Ms()) + " ms)";
      return;
    }
    last_ = line;
    first_stamp_ = stamp;
    repeats_ = 0;
    lines_.push_back(stamp + line);
    if (lines_.size() > 2000) lines_.pop_front();
  }
  std::string Tail(size_t count) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (size_t i = lines_.size() > count ? lines_.size() - count : 0; i < lines_.size(); ++i)
      text += "  " + lines_[i] + "\n";
    return text;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
  std::string last_, first_stamp_;
  int repeats_ = 0;
  gint64 origin_ = g_get_monotonic_time();
};

// The load machine's trace (COBALUNE_TRACE_LOADS) comes through g_printerr.
void RecordPrinted(const gchar* text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) Journal::Get().Add(line);
}

// The program's own records; everything else goes on as GLib writes it.
GLogWriterOutput RecordLog(GLogLevelFlags level, const GLogField* fields, gsize count,
                           gpointer data) {
  const auto [domain, message] = fixture::DomainAndMessage(fields, count);
  if (domain && message && g_str_equal(domain, kLogDomain)) {
    Journal::Get().Add(std::string("log: ") + message);
    if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG))
      return G_LOG_WRITER_HANDLED;
  }
  return g_log_writer_default(level, fields, count, data);
}

// ---- Servers of the test's own on 127.0.0.1 ---------------------------------------------

// A socket service listening on a free port of 127.0.0.1; the port, 0 when it cannot.
uint16_t ListenLocally(GSocketService* service) {
  auto local = GRef<GSocketAddress>::Adopt(g_inet_socket_address_new_from_string("127.0.0.1", 0));
  GSocketAddress* bound = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), local.get(), G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr))
    return 0;
  const uint16_t port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  return port;
}

// Takes every connection and never answers: a server behind a firewall that drops its replies.
class SilentServer {
 public:
  SilentServer() : service_(GRef<GSocketService>::Adopt(g_socket_service_new())) {
    port_ = ListenLocally(service_.get());
    g_signal_connect(service_.get(), "incoming", G_CALLBACK(OnIncoming), this);
  }
  ~SilentServer() {
    g_signal_handlers_disconnect_by_data(service_.get(), this);
    g_socket_service_stop(service_.get());
    for (auto& connection : held_)
      g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  uint16_t Port() const { return port_; }

 private:
  static gboolean OnIncoming(GSocketService*, GSocketConnection* connection, GObject*,
                             SilentServer* self) {
    self->held_.push_back(GRef<GSocketConnection>::Ref(connection));
    return TRUE;
  }
  GRef<GSocketService> service_;
  std::vector<GRef<GSocketConnection>> held_;
  uint16_t port_ = 0;
};

// Answers every request with a picture's headers, then sends its bytes one at a time, a quarter
// of a second apart: a picture that is always arriving and never there.
class TricklingServer {
 public:
  TricklingServer() : service_(GRef<GSocketService>::Adopt(g_socket_service_new())) {
    port_ = ListenLocally(service_.get());
    g_signal_connect(service_.get(), "incoming", G_CALLBACK(OnIncoming), this);
  }
  ~TricklingServer() {
    g_signal_handlers_disconnect_by_data(service_.get(), this);
    g_socket_service_stop(service_.get());
    for (auto& trickle : trickles_) {
      if (trickle->timer) g_source_remove(trickle->timer);
      g_io_stream_close(G_IO_STREAM(trickle->connection.get()), nullptr, nullptr);
    }
  }
  TricklingServer(const TricklingServer&) = delete;
  TricklingServer& operator=(const TricklingServer&) = delete;
  uint16_t Port() const { return port_; }

 private:
  struct Trickle {
    GRef<GSocketConnection> connection;
    guint timer = 0;
  };
  static gboolean OnIncoming(GSocketService*, GSocketConnection* connection, GObject*,
                             TricklingServer* self) {
    auto trickle = std::make_unique<Trickle>();
    trickle->connection = GRef<GSocketConnection>::Ref(connection);
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: no-cache\r\n"
        "Content-Length: 1000000\r\n\r\n\x89PNG";
    g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), head.data(),
                              head.size(), nullptr, nullptr, nullptr);
    trickle->timer = g_timeout_add(250, OnTick, trickle.get());
    self->trickles_.push_back(std::move(trickle));
    return TRUE;
  }
  static gboolean OnTick(gpointer data) {
    auto* trickle = static_cast<Trickle*>(data);
    const char byte = 0;
    if (g_output_stream_write(g_io_stream_get_output_stream(G_IO_STREAM(trickle->connection.get())),
                              &byte, 1, nullptr, nullptr) == 1)
      return G_SOURCE_CONTINUE;
    trickle->timer = 0;  // the client went
    return G_SOURCE_REMOVE;
  }
  GRef<GSocketService> service_;
  std::vector<std::unique_ptr<Trickle>> trickles_;
  uint16_t port_ = 0;
};

// ---- The engine's page processes of this test --------------------------------------------

pid_t ParentOf(pid_t pid) {
  const std::string status = fixture::ReadFile("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("PPid:");
  return at == std::string::npos ? 0 : std::atoi(status.c_str() + at + 5);
}

// The engine's page processes among this process's descendants (not the sandbox's own
// processes, which name the page process only among their arguments).
std::vector<pid_t> PageProcesses() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string command = fixture::ReadFile(entry.path() / "cmdline");
    const std::string program = command.substr(0, command.find('\0'));
    if (!program.ends_with("WebKitWebProcess")) continue;
    const pid_t pid = std::atoi(name.c_str());
    for (pid_t up = ParentOf(pid); up > 1; up = ParentOf(up)) {
      if (up == getpid()) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// The CPU time the process has used, in clock ticks; nullopt when it is gone.
std::optional<long long> CpuTicks(pid_t pid) {
  const std::string stat = fixture::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // After the name: state (field 3) ... utime (14), stime (15).
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::atoll(field.c_str());
    if (number == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

// The process's state letter ('R' running or ready to run, 'S' sleeping, ...); 0 when it is
// gone.
char ProcessState(pid_t pid) {
  const std::string stat = fixture::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// How long the process has run, in seconds; nullopt when it is gone.
std::optional<double> ProcessAge(pid_t pid) {
  const std::string stat = fixture::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // After the name: state (field 3) ... starttime (22), in clock ticks after the boot.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long started = -1;
  for (int number = 3; number <= 22 && fields >> field; ++number)
    if (number == 22) started = std::atoll(field.c_str());
  const double up = std::atof(fixture::ReadFile("/proc/uptime").c_str());
  if (started < 0 || up <= 0) return std::nullopt;
  return up - static_cast<double>(started) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---- Keys through the X server ------------------------------------------------------------

// Keys pressed together as fingers do: in order, then let go in the reverse order. XInput's
// keys have Shift and Control only; Alt+Left needs Alt.
class Keyboard {
 public:
  Keyboard() {
    GdkDisplay* gdk = gdk_display_get_default();
    if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return;
    display_ = gdk_x11_display_get_xdisplay(gdk);
    xtest_ = dlopen("libXtst.so.6", RTLD_NOW);
    if (xtest_) fake_key_ = reinterpret_cast<FakeKey>(dlsym(xtest_, "XTestFakeKeyEvent"));
  }
  ~Keyboard() {
    if (xtest_) dlclose(xtest_);
  }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  bool Ready() const { return display_ && fake_key_; }

  void Chord(std::initializer_list<unsigned> keysyms) const {
    if (!Ready()) return;
    GdkDisplay* gdk = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk);
    std::vector<unsigned> codes;
    for (unsigned keysym : keysyms) codes.push_back(XKeysymToKeycode(display_, keysym));
    for (unsigned code : codes) fake_key_(display_, code, True, CurrentTime);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
      fake_key_(display_, *code, False, CurrentTime);
    XSync(display_, False);
    gdk_x11_display_error_trap_pop_ignored(gdk);
  }

 private:
  using FakeKey = int (*)(Display*, unsigned, int, unsigned long);
  Display* display_ = nullptr;
  void* xtest_ = nullptr;
  FakeKey fake_key_ = nullptr;
};

// ---- Pictures of the view -----------------------------------------------------------------

struct ViewPicture {
  int width = 0, height = 0;
  std::vector<guchar> pixels;  // B, G, R, A
  uint32_t At(int x, int y) const {
    const guchar* pixel = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    return (uint32_t{pixel[2]} << 16) | (uint32_t{pixel[1]} << 8) | pixel[0];
  }
};

// The widget as it draws now; nullopt when it draws nothing yet. Drawn from what the window
// holds: the page is not asked anything (which would tell the engine that it does not answer).
std::optional<ViewPicture> PictureOf(GtkWidget* widget) {
  const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
  GtkNative* native = gtk_widget_get_native(widget);
  if (width <= 20 || height <= 20 || !native) return std::nullopt;
  GskRenderer* renderer = gtk_native_get_renderer(native);
  if (!renderer) return std::nullopt;
  auto paintable = GRef<GdkPaintable>::Adopt(gtk_widget_paintable_new(widget));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable.get(), snapshot, width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (!node) return std::nullopt;
  const graphene_rect_t area =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  auto texture = GRef<GdkTexture>::Adopt(gsk_renderer_render_texture(renderer, node, &area));
  gsk_render_node_unref(node);
  if (!texture) return std::nullopt;
  ViewPicture picture;
  picture.width = gdk_texture_get_width(texture.get());
  picture.height = gdk_texture_get_height(texture.get());
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height * 4);
  gdk_texture_download(texture.get(), picture.pixels.data(), static_cast<gsize>(picture.width) * 4);
  return picture;
}

std::string Hex(uint32_t rgb) {
  char text[8];
  g_snprintf(text, sizeof text, "#%06x", rgb);
  return text;
}

// Whether the pixel is of the channel's band: its colour's own component leads by far (also
// under the shade a message box puts over the page).
bool OfBand(uint32_t rgb, int channel) {
  const int red = (rgb >> 16) & 0xff, green = (rgb >> 8) & 0xff, blue = rgb & 0xff;
  const int lead = channel == 0 ? red : channel == 1 ? green : blue;
  const int others = channel == 0   ? std::max(green, blue)
                     : channel == 1 ? std::max(red, blue)
                                    : std::max(red, green);
  return lead - others >= 40;
}

// Whether the pixel is of the mock site's login page background, a pale blue.
bool OfLoginBackground(uint32_t rgb) {
  const int red = (rgb >> 16) & 0xff, blue = rgb & 0xff;
  return red < 246 && blue >= 235 && blue - red >= 8;
}

// ---- The test -----------------------------------------------------------------------------

// Data the test keeps on the view's resources.
constexpr char kStartedKey[] = "chaos-started-ms";  // the journal's time it began, plus 1
constexpr char kFinishedKey[] = "chaos-finished";   // set once it ended, arrived or not
constexpr char kFailedKey[] = "chaos-failed";       // set when it failed (stopped, cut)

// Whether all of the resource arrived (the engine ends a failed one too).
bool Arrived(WebKitWebResource* resource) {
  return resource && g_object_get_data(G_OBJECT(resource), kFinishedKey) &&
         !g_object_get_data(G_OBJECT(resource), kFailedKey);
}

class ChaosTest : public fixture::LoginWindowFixture,
                  public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    // Before the first load: the engine layer reads it once.
    if (!g_getenv("COBALUNE_TRACE_LOADS")) g_setenv("COBALUNE_TRACE_LOADS", "1", TRUE);
    static std::once_flag writer;
    std::call_once(writer, [] {
      g_log_set_writer_func(RecordLog, nullptr, nullptr);
      g_set_printerr_handler(RecordPrinted);
    });
    fixture::LoginWindowFixture::SetUp();
    input_ = std::make_unique<fixture::XInput>();
    ASSERT_EQ(input_->Unavailable(), "");
    ASSERT_TRUE(keyboard_.Ready()) << "no XTest";
  }
  void TearDown() override {
    if (user_tick_) g_source_remove(user_tick_);
    for (guint source : kills_) g_source_remove(source);
    kills_.clear();
    if (login_) g_signal_handlers_disconnect_by_data(login_->Browser().View(), this);
    fixture::LoginWindowFixture::TearDown();
    tls_ = {};
  }

  void RunSeed(uint32_t seed);

 private:
  // The seed's faults, on the mock site and the test's own servers, and its config.ini.
  void Arrange();
  // The channel's login page with its band, and what the page adds at its body's start and end.
  std::string BandedPage(int channel, const std::string& body_end,
                         const std::string& body_start = "") const;
  int ChannelOf(const std::string& uri) const;
  // A picture from the trickling server.
  std::string TricklingPicture() const {
    return "<img src=\"http://127.0.0.1:" + std::to_string(trickling_->Port()) +
           "/banner.png\" width=\"240\" height=\"60\" alt=\"\">";
  }
  void Perform(const ActionPlan& action);
  void PickChannel(int channel);
  // The window in front: the password box while it asks, else the login window. The keys go
  // there, as a window manager would have it.
  GtkWindow* FrontWindow() const;
  void FocusFront();
  bool PromptAsking() const;
  GtkWidget* PageDialog() const;
  // The user answers the boxes a while after they come.
  static gboolean OnUserTick(gpointer self);
  void ReactToBoxes();
  void WatchView();
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, ChaosTest* self);
  static void OnProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                             ChaosTest* self);
  static void OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource,
                                    WebKitURIRequest* request, ChaosTest* self);
  // Kills the page processes once none is still starting, or at latest (monotonic time).
  void ScheduleKill(milliseconds delay, gint64 latest);
  void KillPageProcesses(gint64 latest);
  // nullopt when the window is at rest; else why not. signature: what it shows at rest.
  std::optional<std::string> WhyNotAtRest(std::string& signature);
  std::optional<std::string> WhyNotPainted(int channel);
  bool WaitForRest(milliseconds limit, std::string& why);
  void FinalPick();
  void CheckNoBusyPageProcess();
  std::string WindowState();
  void Fail(const std::string& what) {
    failures_.push_back(what);
    Journal::Get().Add("FAILED: " + what);
  }
  void Note(const std::string& what) { Journal::Get().Add("test: " + what); }

  std::unique_ptr<fixture::XInput> input_;
  Keyboard keyboard_;
  Plan plan_;
  std::array<bool, 3> banded_{};  // the channel's page is one of the test's own
  std::array<std::unique_ptr<fixture::TlsSite>, 3> tls_;
  std::array<std::string, 3> channel_keys_;  // host, or host:port, of each channel's address
  std::unique_ptr<SilentServer> silent_;
  std::unique_ptr<TricklingServer> trickling_;
  uint16_t closed_port_ = 0;
  std::array<bool, 3> kill_done_{};
  bool kills_armed_ = true;
  std::vector<guint> kills_;
  guint user_tick_ = 0;
  std::mt19937 reactions_;
  bool prompt_waiting_ = false;
  gint64 prompt_answer_at_ = 0;
  bool dialog_waiting_ = false;
  gint64 dialog_answer_at_ = 0;
  // The painted check, kept for a moment: a picture costs the window's thread.
  std::string painted_for_;
  gint64 painted_at_ = 0;
  std::optional<std::string> painted_why_;
  std::vector<std::string> failures_;
  std::string last_request_;  // the address the view asked for last
  // When a key of the user's first reached the page in view (the journal's time), -1 when none
  // did since its document came: where the page goes after that is the user's.
  long typed_in_page_ms_ = -1;
};

std::string ChaosTest::BandedPage(int channel, const std::string& body_end,
                                  const std::string& body_start) const {
  std::string page = MockSite::LoginPageHtml(kHosts[channel]);
  const std::string band =
      "<div style=\"position:fixed;left:0;top:0;right:0;height:16px;background:" +
      kBandColors[channel] + "\"></div>";
  page.insert(page.find("<body>") + 6, band + body_start);
  page.insert(page.find("</body>"), body_end);
  return page;
}

void ChaosTest::Arrange() {
  silent_ = std::make_unique<SilentServer>();
  trickling_ = std::make_unique<TricklingServer>();
  ASSERT_NE(silent_->Port(), 0);
  ASSERT_NE(trickling_->Port(), 0);
  closed_port_ = fixture::ClosedPort();
  std::string urls;
  for (int channel = 0; channel < 3; ++channel) {
    const ChannelPlan& plan = plan_.channels[channel];
    const std::string& host = kHosts[channel];
    const std::string timer = std::to_string(plan.timer_ms);
    std::string url = "http://" + host + "/ClientLogin.aspx";
    channel_keys_[channel] = host;
    std::optional<std::string> page;
    switch (plan.fault) {
      case Fault::kHealthy:
      case Fault::kPageProcessKilled:
        page = BandedPage(channel, "");
        break;
      case Fault::kHang:
        site().SetAnswer(host, Answer::Hang);
        break;
      case Fault::kStall:
        site().SetAnswer(host, Answer::Stall);
        break;
      case Fault::kCut:
        site().SetAnswer(host, Answer::Cut);
        break;
      case Fault::kFreezeAtLoad:
        site().SetAnswer(host, Answer::Freeze);
        break;
      case Fault::kFreezeAfterLoad:
        page = BandedPage(channel,
                          "<script>setTimeout(() => { for (;;) {} }, " + timer + ");</script>");
        break;
      case Fault::kAlert:
        page = BandedPage(channel, plan.at_once
                                       ? "<script>alert('系统将于今晚维护');</script>"
                                       : "<script>addEventListener('load', () => setTimeout(() => "
                                         "alert('系统将于今晚维护'), " +
                                             timer + "));</script>");
        break;
      case Fault::kAuthConfirmed:
      case Fault::kAuthCancelled:
        site().SetAnswer(host, Answer::Auth);
        break;
      case Fault::kUntrustedCertificate: {
        tls_[channel] = std::make_unique<fixture::TlsSite>(fixture::CertificateMade{});
        ASSERT_NE(tls_[channel]->Port(), 0);
        const std::string authority = "127.0.0.1:" + std::to_string(tls_[channel]->Port());
        url = "https://" + authority + "/ClientLogin.aspx";
        channel_keys_[channel] = authority;
        break;
      }
      case Fault::kForwardToSilence: {
        std::string target = "/next.aspx";
        if (plan.same_site) {
          MockSite::Response silence;
          silence.hang = true;
          site().SetResponse(host, target, silence);
        } else {
          target = "http://127.0.0.1:" + std::to_string(silent_->Port()) + target;
        }
        page = BandedPage(channel, "<script>setTimeout(() => { location.href = '" + target +
                                       "'; }, " + timer + ");</script>");
        break;
      }
      case Fault::kForwardToClosedPort:
        page = BandedPage(channel, "<script>setTimeout(() => { location.href = 'http://127.0.0.1:" +
                                       std::to_string(closed_port_) + "/next.aspx'; }, " + timer +
                                       ");</script>");
        break;
      case Fault::kTricklingPicture:
        page = BandedPage(channel, TricklingPicture());
        break;
      case Fault::kStallWhilePictureTrickles:
        break;  // below
    }
    if (plan.fault == Fault::kStallWhilePictureTrickles) {
      // The picture comes first; the page's own text stops in a long comment at its end.
      MockSite::Response half;
      half.body = BandedPage(channel, "<!--" + std::string(6000, '.') + "-->", TricklingPicture());
      half.stall = true;
      site().SetResponse(host, "/ClientLogin.aspx", half);
    }
    if (page) site().SetPage(host, "/ClientLogin.aspx", *page);
    banded_[channel] = page.has_value() || plan.fault == Fault::kStallWhilePictureTrickles;
    urls += (urls.empty() ? "" : ",") + url;
  }
  if (plan_.proxy != ProxyAsks::kNo) site().SetProxyAuth(true);
  fixture::WriteFile(TestDir() / "config.ini", "[System]\nChannelUrls=" + urls + "\nChannelIndex=" +
                                                   std::to_string(plan_.start_channel) + "\n");
}

int ChaosTest::ChannelOf(const std::string& uri) const {
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return -1;
  std::string key = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  if (g_uri_get_port(parsed) > 0) key += ":" + std::to_string(g_uri_get_port(parsed));
  g_uri_unref(parsed);
  for (int channel = 0; channel < 3; ++channel)
    if (channel_keys_[channel] == key) return channel;
  return -1;
}

bool ChaosTest::PromptAsking() const {
  AuthPrompt* prompt = login_->PasswordPrompt();
  return prompt && prompt->Asking() && gtk_widget_get_mapped(GTK_WIDGET(prompt->Window()));
}

GtkWidget* ChaosTest::PageDialog() const {
  for (GtkWidget* child = gtk_widget_get_first_child(login_->Browser().Widget()); child;
       child = gtk_widget_get_next_sibling(child))
    if (g_str_has_suffix(G_OBJECT_TYPE_NAME(child), "ScriptDialogImpl")) return child;
  return nullptr;
}

GtkWindow* ChaosTest::FrontWindow() const {
  return PromptAsking() ? login_->PasswordPrompt()->Window() : login_->Window();
}

void ChaosTest::FocusFront() {
  input_->Focus(fixture::XInput::WindowOf(FrontWindow()));
}

void ChaosTest::PickChannel(int channel) {
  // As the user picks: the list opens, an item is activated (the same item loads again).
  GtkWidget* list = nullptr;
  std::vector<GtkWidget*> pending{login_->Control("cbChanel")};
  while (!pending.empty() && !list) {
    GtkWidget* widget = pending.back();
    pending.pop_back();
    if (GTK_IS_LIST_VIEW(widget)) list = widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
      pending.push_back(child);
  }
  if (!list) {
    gtk_drop_down_set_selected(GTK_DROP_DOWN(login_->Control("cbChanel")),
                               static_cast<guint>(channel));
    return;
  }
  if (GtkWidget* popover = gtk_widget_get_ancestor(list, GTK_TYPE_POPOVER))
    gtk_popover_popup(GTK_POPOVER(popover));
  // A click on a row selects it, then activates it.
  gtk_selection_model_select_item(gtk_list_view_get_model(GTK_LIST_VIEW(list)),
                                  static_cast<guint>(channel), TRUE);
  g_signal_emit_by_name(list, "activate", static_cast<guint>(channel));
  Note("the list selects " +
       std::to_string(gtk_drop_down_get_selected(GTK_DROP_DOWN(login_->Control("cbChanel")))) +
       ", the window names " + std::to_string(login_->SelectedChannel()));
}

void ChaosTest::Perform(const ActionPlan& action) {
  const bool boxed = PromptAsking();
  switch (action.act) {
    case Act::kNothing:
      Note("does nothing");
      return;
    case Act::kF5:
      FocusFront();
      Note("F5");
      keyboard_.Chord({XK_F5});
      return;
    case Act::kCtrlR:
      FocusFront();
      Note("Ctrl+R");
      keyboard_.Chord({XK_Control_L, XK_r});
      return;
    case Act::kEscape: {
      FocusFront();
      // With nothing to stop, the window leaves the key to the page.
      const bool to_page = !boxed && !PageDialog() &&
                           gtk_widget_get_visible(login_->Control("pnlWb")) &&
                           !login_->Form().ChannelLoadPending() &&
                           !webkit_web_view_is_loading(login_->Browser().View());
      Note(std::string("Escape") + (to_page ? " (nothing loads: the page's)" : ""));
      if (to_page && typed_in_page_ms_ < 0) typed_in_page_ms_ = Journal::Get().Ms();
      keyboard_.Chord({XK_Escape});
      return;
    }
    case Act::kAltLeft:
      FocusFront();
      Note("Alt+Left");
      keyboard_.Chord({XK_Alt_L, XK_Left});
      return;
    case Act::kLetter: {
      FocusFront();
      // As a click into the page does, the page gets the focus first.
      const bool to_page = !boxed && gtk_widget_get_visible(login_->Control("pnlWb"));
      if (to_page) gtk_widget_grab_focus(login_->Browser().Widget());
      Note(std::string("types ") + action.letter + (boxed ? " into the password box" : ""));
      if (to_page && !PageDialog() && typed_in_page_ms_ < 0)
        typed_in_page_ms_ = Journal::Get().Ms();
      keyboard_.Chord({static_cast<unsigned>(XK_a + (action.letter - 'a'))});
      return;
    }
    case Act::kPick:
      if (boxed) {
        Note("pick skipped: the password box is in front");
        return;
      }
      Note("picks channel " + std::to_string(action.channel));
      PickChannel(action.channel);
      return;
    case Act::kRetry:
      if (boxed || !gtk_widget_get_mapped(login_->Control("btnRetry"))) {
        Note("重试 skipped: not there");
        return;
      }
      Note("clicks 重试");
      g_signal_emit_by_name(login_->Control("btnRetry"), "clicked");
      return;
  }
}

gboolean ChaosTest::OnUserTick(gpointer self) {
  static_cast<ChaosTest*>(self)->ReactToBoxes();
  return G_SOURCE_CONTINUE;
}

void ChaosTest::ReactToBoxes() {
  const gint64 now = g_get_monotonic_time();
  const auto reaction = [this] { return static_cast<gint64>(300 + reactions_() % 2200) * 1000; };
  if (PromptAsking()) {
    AuthPrompt* prompt = login_->PasswordPrompt();
    const std::string asker = gtk_label_get_text(GTK_LABEL(prompt->Control("lblAsker")));
    if (!prompt_waiting_) {
      prompt_waiting_ = true;
      prompt_answer_at_ = now + reaction();
      Note("a password box asks: " + asker);
    } else if (now >= prompt_answer_at_) {
      prompt_waiting_ = false;
      bool confirm = false;
      if (asker.starts_with("代理服务器")) {
        confirm = plan_.proxy == ProxyAsks::kConfirmed;
      } else {
        for (int channel = 0; channel < 3; ++channel)
          if (asker.find(kHosts[channel]) != std::string::npos)
            confirm = plan_.channels[channel].fault == Fault::kAuthConfirmed;
      }
      Note(confirm ? "answers the password box: 确定" : "answers the password box: 取消");
      if (confirm) {
        gtk_editable_set_text(GTK_EDITABLE(prompt->Control("edUser")),
                              std::string(MockSite::kDefaultUser).c_str());
        gtk_editable_set_text(GTK_EDITABLE(prompt->Control("edPassword")),
                              std::string(MockSite::kDefaultPassword).c_str());
        prompt->btnOkClick();
      } else {
        prompt->btnCancelClick();
      }
    }
  } else {
    prompt_waiting_ = false;
  }
  if (GtkWidget* dialog = PageDialog()) {
    if (!dialog_waiting_) {
      dialog_waiting_ = true;
      dialog_answer_at_ = now + reaction();
      Note("the page shows a message box");
    } else if (now >= dialog_answer_at_) {
      dialog_waiting_ = false;
      // Its first button: OK.
      std::vector<GtkWidget*> pending{dialog};
      while (!pending.empty()) {
        GtkWidget* widget = pending.front();
        pending.erase(pending.begin());
        if (GTK_IS_BUTTON(widget)) {
          Note("closes the page's message box");
          g_signal_emit_by_name(widget, "clicked");
          break;
        }
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
             child = gtk_widget_get_next_sibling(child))
          pending.push_back(child);
      }
    }
  } else {
    dialog_waiting_ = false;
  }
}

void ChaosTest::WatchView() {
  WebKitWebView* view = login_->Browser().View();
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnProcessEnded), this);
  g_signal_connect(view, "resource-load-started", G_CALLBACK(OnResourceLoadStarted), this);
}

void ChaosTest::OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource,
                                      WebKitURIRequest* request, ChaosTest* self) {
  const char* uri = webkit_uri_request_get_uri(request);
  self->last_request_ = uri ? uri : "";
  const bool page = webkit_web_view_get_main_resource(view) == resource;
  Journal::Get().Add("view: requests " + self->last_request_ + (page ? " (the page itself)" : ""));
  // When it began, and whether it has all arrived, kept on the resource itself.
  g_object_set_data(G_OBJECT(resource), kStartedKey,
                    GINT_TO_POINTER(static_cast<int>(Journal::Get().Ms()) + 1));
  g_signal_connect(resource, "finished", G_CALLBACK(+[](WebKitWebResource* arrived, gpointer) {
                     g_object_set_data(G_OBJECT(arrived), kFinishedKey, GINT_TO_POINTER(1));
                   }),
                   nullptr);
  g_signal_connect(resource, "failed",
                   G_CALLBACK(+[](WebKitWebResource* failed, GError* error, gpointer) {
                     g_object_set_data(G_OBJECT(failed), kFailedKey, GINT_TO_POINTER(1));
                     const char* address = webkit_web_resource_get_uri(failed);
                     Journal::Get().Add(std::string("view: failed ") + (address ? address : "") +
                                        " (" + (error ? error->message : "") + ")");
                   }),
                   nullptr);
}

void ChaosTest::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, ChaosTest* self) {
  static const char* const kNames[] = {"started", "redirected", "committed", "finished"};
  const char* uri = webkit_web_view_get_uri(view);
  const std::string address = uri ? uri : "";
  Journal::Get().Add(std::string("view: load ") + kNames[event] + " " + address);
  const int channel = self->ChannelOf(address);
  // A new document of a channel's: nobody has typed in it yet.
  if (event == WEBKIT_LOAD_COMMITTED && channel >= 0) self->typed_in_page_ms_ = -1;
  if (channel < 0 || !self->kills_armed_ || self->kill_done_[channel]) return;
  const ChannelPlan& plan = self->plan_.channels[channel];
  if (plan.fault != Fault::kPageProcessKilled) return;
  if (event != (plan.at_commit ? WEBKIT_LOAD_COMMITTED : WEBKIT_LOAD_STARTED)) return;
  self->kill_done_[channel] = true;
  self->ScheduleKill(milliseconds(plan.timer_ms),
                     g_get_monotonic_time() + (plan.timer_ms + 3000) * gint64{1000});
}

void ChaosTest::ScheduleKill(milliseconds delay, gint64 latest) {
  struct Kill {
    ChaosTest* self;
    gint64 latest;
  };
  kills_.push_back(g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        const Kill* kill = static_cast<Kill*>(data);
        std::erase(kill->self->kills_, g_source_get_id(g_main_current_source()));
        if (kill->self->kills_armed_) kill->self->KillPageProcesses(kill->latest);
        return G_SOURCE_REMOVE;
      },
      new Kill{this, latest}, [](gpointer data) { delete static_cast<Kill*>(data); }));
}

void ChaosTest::OnProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               ChaosTest*) {
  Journal::Get().Add("view: page process ended (" +
                     std::string(reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                                 : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                     ? "memory"
                                     : "by the program") +
                     ")");
}

void ChaosTest::KillPageProcesses(gint64 latest) {
  // The view's process is among them; the engine's spare ones go too. Not one that is still
  // starting: the engine cannot take a process that ends before it has said who it is (it
  // aborts), so the kill waits for those, a while.
  std::vector<pid_t> settled;
  bool starting = false;
  for (pid_t pid : PageProcesses()) {
    const std::optional<double> age = ProcessAge(pid);
    if (age && *age >= 2.0)
      settled.push_back(pid);
    else
      starting = true;
  }
  if (starting && g_get_monotonic_time() < latest) {
    ScheduleKill(250ms, latest);
    return;
  }
  if (settled.empty()) Note("no page process has run long enough to be killed");
  for (pid_t pid : settled) {
    Note("kills page process " + std::to_string(pid));
    kill(pid, SIGKILL);
  }
}

std::optional<std::string> ChaosTest::WhyNotPainted(int channel) {
  const gint64 now = g_get_monotonic_time();
  const std::string key = std::to_string(channel) + (banded_[channel] ? "b" : "");
  if (key == painted_for_ && now - painted_at_ < 300000) return painted_why_;
  painted_for_ = key;
  painted_at_ = now;
  const std::optional<ViewPicture> picture = PictureOf(login_->Browser().Widget());
  if (!picture) return painted_why_ = "the view draws nothing";
  const int width = picture->width;
  const std::array<int, 3> xs = {10, width / 2, width - 10};
  int matches = 0;
  std::string seen;
  for (int x : xs) {
    const int y = banded_[channel] ? 6 : 30;
    const uint32_t pixel = picture->At(x, y);
    seen += (seen.empty() ? "" : " ") + Hex(pixel);
    if (banded_[channel] ? OfBand(pixel, channel) : OfLoginBackground(pixel)) ++matches;
  }
  if (matches >= 2) return painted_why_ = std::nullopt;
  return painted_why_ = std::string("the view does not show channel ") + std::to_string(channel) +
                        "'s page painted (" + (banded_[channel] ? "its band" : "the login page") +
                        " expected, seen " + seen + ")";
}

std::optional<std::string> ChaosTest::WhyNotAtRest(std::string& signature) {
  TfmMain& form = login_->Form();
  if (form.HandedOff()) return "the window handed off";
  if (PromptAsking()) return "the password box asks";
  if (PageDialog()) return "the page's message box is open";
  if (form.ChannelLoadPending()) return "a channel's load is pending";
  const bool page = gtk_widget_get_visible(login_->Control("pnlWb"));
  const bool panel = gtk_widget_get_visible(login_->Control("pnlError"));
  if (page) {
    const int shown = form.ShownChannel();
    if (shown < 0) return "the page shows, but no channel's page is in view";
    if (login_->SelectedChannel() != shown)
      return "the list names channel " + std::to_string(login_->SelectedChannel()) +
             ", the page is channel " + std::to_string(shown) + "'s";
    const std::string title = login_->Browser().DocumentTitle();
    if (title != kLoginTitle) return "the document's title is \"" + title + "\"";
    const std::string uri = login_->Browser().Uri();
    if (ChannelOf(uri) != shown) return "the view shows " + uri;
    WebKitWebView* view = login_->Browser().View();
    std::string still;
    if (webkit_web_view_is_loading(view)) {
      WebKitWebResource* main = webkit_web_view_get_main_resource(view);
      const char* main_uri = main ? webkit_web_resource_get_uri(main) : nullptr;
      const std::string going = main_uri ? main_uri : "";
      const bool arrived = Arrived(main);
      const long began =
          main
              ? static_cast<long>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(main), kStartedKey))) -
                    1
              : -1;
      if (arrived && going == uri) {
        // Its page has arrived: a picture or script that never comes does not take it away.
        still = " (its pictures still load)";
      } else if (!arrived && going != uri && typed_in_page_ms_ >= 0 && began >= typed_in_page_ms_) {
        // The user typed in the page before it went on: where it goes is the user's.
        still = " (going to " + going + " after the user typed)";
      } else {
        const char* loading = webkit_web_view_get_uri(view);
        return std::string("the engine is still loading ") + (loading ? loading : "") +
               " (the page's own address: " + going + (arrived ? ", arrived" : "") +
               "; the last request: " + last_request_ + ")";
      }
    }
    WebKitWebResource* page_itself = webkit_web_view_get_main_resource(view);
    const char* page_address = page_itself ? webkit_web_resource_get_uri(page_itself) : nullptr;
    if (still.empty() && page_itself && !Arrived(page_itself) && page_address &&
        uri == page_address) {
      // Stopped while it was arriving: it stays as far as it came, which may be nothing to see.
      still = " (stopped as far as it came)";
    } else if (auto why = WhyNotPainted(shown)) {
      return why;
    }
    signature = "page of channel " + std::to_string(shown) + " at " + uri + still;
    return std::nullopt;
  }
  if (!panel) return "neither the page nor the error panel shows";
  const std::string text = gtk_label_get_text(GTK_LABEL(login_->Control("lblOutcome")));
  std::vector<std::string> lines;
  std::istringstream split(text);
  for (std::string line; std::getline(split, line);) lines.push_back(line);
  // A first load the user stopped has no failure to tell: the panel shows without lines.
  if (lines.empty() && !form.Attempts().empty()) return "the error panel has no lines";
  std::vector<int> named;
  for (const std::string& line : lines) {
    int channel = -1;
    for (int each = 0; each < 3; ++each)
      if (line.starts_with(login_->ChannelName(each) + "：")) channel = each;
    if (channel < 0) return "the panel's line \"" + line + "\" names no channel";
    if (std::find(named.begin(), named.end(), channel) != named.end())
      return "the panel names channel " + std::to_string(channel) + " twice";
    named.push_back(channel);
  }
  if (!form.Attempts().empty() && lines != form.OutcomeLines())
    return "the panel's lines are not those of the channels tried";
  if (!gtk_widget_get_visible(login_->Control("btnRetry"))) return "the panel has no 重试";
  signature = "error panel: " + text;
  return std::nullopt;
}

bool ChaosTest::WaitForRest(milliseconds limit, std::string& why) {
  std::string held;
  gint64 since = 0;
  std::string last_why;
  return RunUntil(
      [&] {
        std::string signature;
        const std::optional<std::string> not_at_rest = WhyNotAtRest(signature);
        const std::string now_why = not_at_rest.value_or("at rest: " + signature);
        if (now_why != last_why) {
          Note(now_why);
          last_why = now_why;
        }
        why = now_why;
        if (not_at_rest) {
          held.clear();
          return false;
        }
        if (signature != held) {
          held = signature;
          since = g_get_monotonic_time();
        }
        return g_get_monotonic_time() - since >=
               std::chrono::duration_cast<std::chrono::microseconds>(kRestHeld).count();
      },
      limit);
}

void ChaosTest::FinalPick() {
  const int target = plan_.final_channel;
  Note("channel " + std::to_string(target) + " is healthy now, the proxy asks no more");
  kills_armed_ = false;
  site().SetProxyAuth(false);
  site().SetPage(kHosts[target], "/ClientLogin.aspx", BandedPage(target, ""));
  banded_[target] = true;
  // A box in front is answered first: the list cannot be reached past it.
  if (!RunUntil([&] { return !PromptAsking() && !PageDialog(); }, 10s))
    Fail("a box stays open in front of the window");
  Note("picks channel " + std::to_string(target));
  PickChannel(target);
  std::string why;
  const bool shown = RunUntil(
      [&] {
        std::string signature;
        const std::optional<std::string> not_at_rest = WhyNotAtRest(signature);
        why = not_at_rest.value_or(signature);
        return !not_at_rest && login_->Form().ShownChannel() == target;
      },
      kPickLimit);
  if (!shown) {
    Fail("channel " + std::to_string(target) + ", healthy and picked, does not show within " +
         std::to_string(kPickLimit.count() / 1000) + " s: " + why);
    return;
  }
  const std::optional<std::string> title =
      fixture::EvaluateScript(login_->Browser().View(), "document.title", 10s);
  if (title != kLoginTitle)
    Fail("the picked channel's page does not answer (document.title: " +
         title.value_or("no answer") + ")");
}

void ChaosTest::CheckNoBusyPageProcess() {
  const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::map<pid_t, int> busy_rounds;
  std::map<pid_t, double> share_seen;
  // A page that froze just after the engine had moved the view to a page process of its own is
  // no longer the view's, and nothing the launcher can reach: the engine ends that process by
  // itself, about 20 s later (measured). Busy longer than this, it stays.
  constexpr int kRounds = 30;
  for (int round = 0; round < kRounds; ++round) {
    std::map<pid_t, long long> before;
    for (pid_t pid : PageProcesses())
      if (auto ticks = CpuTicks(pid)) before[pid] = *ticks;
    // On a busy machine a process that never stops gets only its share of the cores, but it
    // is always ready to run.
    std::map<pid_t, int> running;
    int samples = 0;
    gint64 sampled = 0;
    const gint64 start = g_get_monotonic_time();
    RunUntil(
        [&] {
          if (g_get_monotonic_time() - sampled >= 100000) {
            sampled = g_get_monotonic_time();
            ++samples;
            for (const auto& [pid, ticks] : before)
              if (ProcessState(pid) == 'R') ++running[pid];
          }
          return g_get_monotonic_time() - start >= 1000000;
        },
        2s);
    const double seconds = (g_get_monotonic_time() - start) / 1e6;
    bool any = false;
    for (const auto& [pid, ticks] : before) {
      const std::optional<long long> after = CpuTicks(pid);
      if (!after) continue;
      const double share = (*after - ticks) / ticks_per_second / seconds;
      if (share > 0.3 || (share > 0.05 && running[pid] * 10 >= samples * 8)) {
        any = true;
        ++busy_rounds[pid];
        share_seen[pid] = share;
        Note("page process " + std::to_string(pid) + " used " +
             std::to_string(static_cast<int>(share * 100)) + " % of a core, ready to run in " +
             std::to_string(running[pid]) + " of " + std::to_string(samples) + " looks");
      }
    }
    if (!any) return;
  }
  for (const auto& [pid, rounds] : busy_rounds)
    if (rounds == kRounds)
      Fail("page process " + std::to_string(pid) + " stays busy (" +
           std::to_string(static_cast<int>(share_seen[pid] * 100)) + " % of a core, " +
           std::to_string(kRounds) + " s after the picked channel showed)");
}

std::string ChaosTest::WindowState() {
  TfmMain& form = login_->Form();
  WebKitWebView* view = login_->Browser().View();
  const char* engine_uri = webkit_web_view_get_uri(view);
  std::ostringstream text;
  text << (gtk_widget_get_visible(login_->Control("pnlWb")) ? "page" : "error panel")
       << "; list: " << login_->SelectedChannel() << "; shown: " << form.ShownChannel()
       << "; first load: " << form.FirstLoad()
       << "; channel load pending: " << form.ChannelLoadPending() << "; title: \""
       << login_->Browser().DocumentTitle() << "\"; address: " << login_->Browser().Uri()
       << "; engine: " << (webkit_web_view_is_loading(view) ? "loading " : "idle at ")
       << (engine_uri ? engine_uri : "") << "; panel lines: \""
       << gtk_label_get_text(GTK_LABEL(login_->Control("lblOutcome")))
       << "\"; attempts: " << form.Attempts().size()
       << "; password box: " << (PromptAsking() ? "asking" : "no")
       << "; page's message box: " << (PageDialog() ? "open" : "no");
  return text.str();
}

void ChaosTest::RunSeed(uint32_t seed) {
  plan_ = MakePlan(seed);
  reactions_.seed(seed ^ 0x5eedu);
  Journal::Get().Start();
  ASSERT_NO_FATAL_FAILURE(Arrange());
  OpenLoginWindow(ChaosBounds());
  WatchView();
  user_tick_ = g_timeout_add(100, OnUserTick, this);
  const gint64 opened = g_get_monotonic_time();
  if (fixture::WaitForFrames(GTK_WIDGET(login_->Window()))) FocusFront();

  std::string done;
  for (const ActionPlan& action : plan_.actions) {
    RunFor(milliseconds(action.delay_ms));
    done += "  +" + std::to_string((g_get_monotonic_time() - opened) / 1000) + " ms " +
            ActName(action) + "\n";
    Perform(action);
  }
  std::string why;
  if (!WaitForRest(kRestLimit, why))
    Fail("not at rest " + std::to_string(kRestLimit.count() / 1000) +
         " s after the last action: " + why);
  const std::string at_rest = WindowState();
  FinalPick();
  CheckNoBusyPageProcess();
  if (!failures_.empty()) {
    std::string report = Describe(plan_) + "\nactions done:\n" + (done.empty() ? "  none\n" : done);
    report += "failures:\n";
    for (const std::string& failure : failures_) report += "  " + failure + "\n";
    report += "window when the wait for rest ended: " + at_rest +
              "\nwindow at the end: " + WindowState() + "\nlast lines of the journal:\n" +
              Journal::Get().Tail(150);
    ADD_FAILURE() << report;
  } else if (g_getenv("COBALUNE_CHAOS_JOURNAL")) {
    // For a look at what a passing seed did.
    std::cout << Describe(plan_) << "\nactions done:\n"
              << done << "journal:\n"
              << Journal::Get().Tail(2000);
  }
}

std::optional<uint32_t> SeedFromEnvironment() {
  const char* text = g_getenv("COBALUNE_CHAOS_SEED");
  if (!text || !*text) return std::nullopt;
  return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

TEST_P(ChaosTest, ComesToRest) {
  uint32_t seed = GetParam();
  if (const std::optional<uint32_t> chosen = SeedFromEnvironment()) {
    if (GetParam() != kFirstSeed) GTEST_SKIP() << "COBALUNE_CHAOS_SEED chose the seed";
    seed = *chosen;
  }
  SCOPED_TRACE("seed " + std::to_string(seed) + ": COBALUNE_CHAOS_SEED=" + std::to_string(seed) +
               " replays it");
  RunSeed(seed);
}

// The first seeds, and seeds that once found a fault, kept.
std::vector<uint32_t> Seeds() {
  std::vector<uint32_t> seeds;
  for (uint32_t seed = kFirstSeed; seed < kFirstSeed + kSeedCount; ++seed) seeds.push_back(seed);
  // A pick taken back at once over a page that froze after it loaded, nobody typing.
  seeds.push_back(2713);
  // Typing in the page from before while a pick loads, then the picked page forwards itself to
  // a server that never answers.
  seeds.push_back(2914);
  // The user types twice in the picked page, the first time before it forwards itself: where it
  // goes is the user's (the test took the second key for the first).
  seeds.push_back(3711);
  return seeds;
}

INSTANTIATE_TEST_SUITE_P(Seeds, ChaosTest, ::testing::ValuesIn(Seeds()),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "Seed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace cobalune
