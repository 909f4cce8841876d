// Every way a channel fails, in the real login window with the real engine and the mock site,
// the bounds for a silent channel injected short: each ends in a page or the error panel, never
// in silence; and the real program keeps a record of every attempt.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Fixture.h"
#include "GRef.h"
#include "MainWindow.h"
#include "Program.h"
#include "Utils.h"

namespace cobalune {
namespace {

using namespace std::chrono_literals;
using fixture::RunFor;
using fixture::RunUntil;
using Answer = MockSite::Answer;

using fixture::kLogin0;
using fixture::kLogin1;
using fixture::kLogin2;
const std::string kChannels12 =
    "http://www.cobalune.cn/ClientLogin.aspx,http://www.cobalune.net/ClientLogin.aspx";

// Each row's bounds: short where the row is about them, generous elsewhere, and far enough
// apart that a loaded machine (where an engine's request may reach the site seconds after its
// load began) does not blur them.
constexpr LoadBounds kNotSilent{60000ms, 30000ms, 45000ms};
constexpr LoadBounds kEarly{20000ms, 3000ms, 6000ms};           // given up early
constexpr LoadBounds kKeptSlow{30000ms, 2000ms, 12000ms};       // 3.5 s: probed, kept
constexpr LoadBounds kEverySlow{30000ms, 6000ms, 12000ms};      // 8 s: probed, kept
constexpr LoadBounds kAtTheBound{8000ms, 2000ms, 5000ms};       // nobody answers: the bound
constexpr LoadBounds kStalled{10000ms, 8000ms, 9000ms};         // answered, then silent
constexpr LoadBounds kSlowBehindHead{40000ms, 2000ms, 6000ms};  // pages in 14 s, HEAD at once
// The longest row: three channels each silent up to the bound, on a loaded machine.
constexpr auto kSequenceLimit = 90s;

bool Recorded(const std::string& text) {
  return fixture::ProgramLogCount(text) > 0;
}

std::string AllRecords() {
  std::string all;
  for (const std::string& record : fixture::ProgramLog()) all += record + "\n";
  return all;
}

// A name no resolver can look up (a label longer than 63 characters): it fails on this machine,
// without asking any name server.
const std::string kUnresolvableHost = std::string(70, 'a') + ".invalid";

struct Fault {
  const char* name;
  LoadBounds bounds;
  std::vector<std::pair<std::string, Answer>> answers;
  std::chrono::milliseconds delay{0};  // of the Slow answers
  // Channel 0's address, when not the compiled-in one; may name the site's port as PORT.
  std::string channel0;
  bool download = false;          // channel 0 answers with a file to save
  bool crash_every_load = false;  // the page process ends at every load of a channel
  bool after_start = false;       // channel 1 is picked after a good start on channel 0
  // Expected:
  int selected;
  bool page_shown;                                   // else the error panel
  std::optional<std::vector<std::string>> requests;  // of channel pages, in order
  const char* record;   // the log's word on channel 0 (on channel 1 when picked)
  bool probed = false;  // the other channels' servers were asked (else not checked: a slow
                        // machine may be slow enough to ask them)
};

// The line the window keeps for channel 0 (for channel 1 when picked), under the error panel's
// message when the sequence ends there.
const std::map<std::string, std::string> kOutcomeLines = {
    {"Refused", "默认通道：无法连接服务器"},
    {"NameNotResolved", "默认通道：找不到服务器"},
    {"TlsFailure", "默认通道：连接不安全"},
    {"ShortServerError", "默认通道：服务器错误 500"},
    {"ShortNotFound", "默认通道：页面不存在 404"},
    {"HangWhileOthersAnswer", "默认通道：服务器无响应"},
    {"Stall", "默认通道：服务器无响应"},
    {"Cut", "默认通道：无法连接服务器"},
    {"HangWhileEveryOtherIsSilent", "默认通道：服务器无响应"},
    {"HangAfterTheStart", "登录通道2：服务器无响应"},
    {"Download", "默认通道：不是登录页面"},
    {"FileAddress", "默认通道：不是登录页面"},
    {"ScriptAddress", "默认通道：不是登录页面"},
    {"PageProcessEndsAtEveryLoad", "默认通道：页面无法显示"},
};

void PrintTo(const Fault& fault, std::ostream* out) {
  *out << fault.name;
}

const Fault kFaults[] = {
    {"Refused",
     kNotSilent,
     {{"www.cobalune.com", Answer::Refuse}},
     {},
     "",
     false,
     false,
     false,
     1,
     true,
     {{kLogin0, kLogin1}},
     "load 1: network failure"},
    {"NameNotResolved",
     kNotSilent,
     {},
     {},
     "http://" + kUnresolvableHost + "/ClientLogin.aspx",
     false,
     false,
     false,
     1,
     true,
     {{kLogin1}},
     "load 1: network failure"},
    {"TlsFailure",
     kNotSilent,
     {},
     {},
     "https://127.0.0.1:TLSPORT/ClientLogin.aspx",
     false,
     false,
     false,
     1,
     true,
     {{kLogin1}},
     "load 1: network failure"},
    {"ShortServerError",
     kNotSilent,
     {{"www.cobalune.com", Answer::ServerError500}},
     {},
     "",
     false,
     false,
     false,
     1,
     true,
     {{kLogin0, kLogin1}},
     "load 1: answered with status 500"},
    {"ShortNotFound",
     kNotSilent,
     {{"www.cobalune.com", Answer::NotFound404}},
     {},
     "",
     false,
     false,
     false,
     1,
     true,
     {{kLogin0, kLogin1}},
     "load 1: answered with status 404"},
    {"HangWhileOthersAnswer",
     kEarly,
     {{"www.cobalune.com", Answer::Hang}},
     {},
     "",
     false,
     false,
     false,
     1,
     true,
     // On a loaded machine channel 0's request may not even have reached the site yet.
     std::nullopt,
     "(another channel's server answers)",
     true},
    {"Stall",
     kStalled,
     {{"www.cobalune.com", Answer::Stall}},
     {},
     "",
     false,
     false,
     false,
     1,
     true,
     {{kLogin0, kLogin1}},
     "(the page stopped arriving)"},
    {"Cut",
     kNotSilent,
     {{"www.cobalune.com", Answer::Cut}},
     {},
     "",
     false,
     false,
     false,
     1,
     true,
     {{kLogin0, kLogin1}},
     "load 1: network failure"},
    {"SlowIsKept",
     kKeptSlow,
     {{"www.cobalune.com", Answer::Slow}},
     3500ms,
     "",
     false,
     false,
     false,
     0,
     true,
     {{kLogin0}},
     "load 1: answered with status 200",
     true},
    {"EverySlowKeepsChannelZero",
     kEverySlow,
     {{"www.cobalune.com", Answer::Slow},
      {"www.cobalune.cn", Answer::Slow},
      {"www.cobalune.net", Answer::Slow}},
     8000ms,
     "",
     false,
     false,
     false,
     0,
     true,
     {{kLogin0}},
     "load 1: answered with status 200",
     true},
    {"HangWhileEveryOtherIsSilent",
     kAtTheBound,
     {{"www.cobalune.com", Answer::Hang},
      {"www.cobalune.cn", Answer::Hang},
      {"www.cobalune.net", Answer::Hang}},
     {},
     "",
     false,
     false,
     false,
     2,
     false,
     {{kLogin0, kLogin1, kLogin2}},
     "load 1: silent, given up after",
     true},
    // A channel the user picked has no other to go to: it waits for the bound.
    {"HangAfterTheStart",
     kEarly,
     {{"www.cobalune.cn", Answer::Hang}},
     {},
     "",
     false,
     false,
     true,
     1,
     false,
     {{kLogin0, kLogin1}},
     "(no answer within the bound)"},
    // Every channel's page is slow while its server answers HEAD at once: channels 0 and 1 are
    // given up early, the sequence's last channel is waited for and shows.
    {"EverySlowEndsOnTheLastChannel",
     kSlowBehindHead,
     {{"www.cobalune.com", Answer::Slow},
      {"www.cobalune.cn", Answer::Slow},
      {"www.cobalune.net", Answer::Slow}},
     14000ms,
     "",
     false,
     false,
     false,
     2,
     true,
     std::nullopt,
     "load 3: answered with status 200",
     true},
    // After the start, a picked channel's slow page is waited for.
    {"SlowPickedChannelIsKept",
     kSlowBehindHead,
     {{"www.cobalune.cn", Answer::Slow}},
     14000ms,
     "",
     false,
     false,
     true,
     1,
     true,
     {{kLogin0, kLogin1}},
     "load 2: answered with status 200"},
    {"Download",
     kNotSilent,
     {},
     {},
     "",
     true,
     false,
     false,
     1,
     true,
     {{kLogin0, kLogin1}},
     "load 1: failed, the answer is no page"},
    {"FileAddress",
     kNotSilent,
     {},
     {},
     "file:///etc/hostname",
     false,
     false,
     false,
     1,
     true,
     {{kLogin1}},
     "load 1: failed, the address cannot be shown"},
    {"ScriptAddress",
     kNotSilent,
     {},
     {},
     "javascript:document.title='x'",
     false,
     false,
     false,
     1,
     true,
     {{kLogin1}},
     "load 1: failed, the address cannot be shown"},
    // Every channel hangs, so no page can complete before its process ends.
    {"PageProcessEndsAtEveryLoad",
     kNotSilent,
     {{"www.cobalune.com", Answer::Hang},
      {"www.cobalune.cn", Answer::Hang},
      {"www.cobalune.net", Answer::Hang}},
     {},
     "",
     false,
     true,
     false,
     2,
     false,
     std::nullopt,
     "load 3: the page process ended"},
};

// The real login window with its bounds given, the program's log recorded.
class ChannelWindowTest : public fixture::GuiTest {
 protected:
  void SetUp() override {
    fixture::RecordProgramLog();
    fixture::GuiTest::SetUp();
  }
  void TearDown() override {
    login_.reset();
    FinalizeUtils(settings_);
    fixture::GuiTest::TearDown();
  }

  void Open(const std::string& ini, const LoadBounds& bounds) {
    settings_.AppDir = TestDir().string() + "/";
    if (!ini.empty()) fixture::WriteFile(TestDir() / "config.ini", ini);
    LoadConfig(settings_);
    // A page process slow to answer on a loaded machine is not frozen here.
    LoadBounds with_generous_freeze = bounds;
    with_generous_freeze.unresponsive = LoadBoundsFromEnvironment().unresponsive;
    login_ = std::make_unique<MainWindow>(nullptr, settings_, with_generous_freeze);
    login_->Show();
  }

  bool PageVisible() { return gtk_widget_get_visible(login_->Control("pnlWb")); }
  bool ErrorPanelVisible() { return gtk_widget_get_visible(login_->Control("pnlError")); }
  std::vector<std::string> ChannelRequests() {
    std::vector<std::string> result;
    for (const auto& request : site().Requests())
      if (request.ends_with("/ClientLogin.aspx")) result.push_back(request);
    return result;
  }

  // A server on 127.0.0.1 that answers a TLS handshake in plain HTTP and hangs up.
  GRef<GSocketService> NotTlsServer() {
    auto service = GRef<GSocketService>::Adopt(g_socket_service_new());
    auto local = GRef<GSocketAddress>::Adopt(g_inet_socket_address_new_from_string("127.0.0.1", 0));
    GSocketAddress* bound = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), local.get(),
                                       G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &bound,
                                       nullptr))
      return {};
    not_tls_port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    g_signal_connect(
        service.get(), "incoming",
        G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*) {
          const char answer[] = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
          g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), answer,
                                    sizeof(answer) - 1, nullptr, nullptr, nullptr);
          g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
          return TRUE;
        }),
        nullptr);
    return service;
  }

  Settings settings_;  // the program's, read from this test's folder
  std::unique_ptr<MainWindow> login_;
  guint16 not_tls_port_ = 0;
};

class ChannelFaultTest : public ChannelWindowTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(ChannelFaultTest, EndsInAPageOrTheErrorPanel) {
  const Fault& fault = GetParam();
  for (const auto& [host, answer] : fault.answers) site().SetAnswer(host, answer, fault.delay);
  if (fault.download) {
    MockSite::Response file;
    file.content_type = "application/octet-stream";
    file.body = std::string(4096, 'x');
    file.headers = {{"Content-Disposition", "attachment; filename=\"login.bin\""}};
    site().SetResponse("www.cobalune.com", "/ClientLogin.aspx", file);
  }
  std::string channel0 = fault.channel0;
  GRef<GSocketService> not_tls;
  if (auto port = channel0.find("TLSPORT"); port != std::string::npos) {
    not_tls = NotTlsServer();
    ASSERT_TRUE(not_tls);
    channel0.replace(port, 7, std::to_string(not_tls_port_));
  }
  if (channel0.find(kUnresolvableHost) != std::string::npos)
    g_setenv("no_proxy", ("127.0.0.1,localhost," + kUnresolvableHost).c_str(), TRUE);

  std::string ini;
  if (!channel0.empty()) ini = "[System]\nChannelUrls=" + channel0 + "," + kChannels12 + "\n";
  Open(ini, fault.bounds);
  if (fault.crash_every_load) {
    // Ended from the main loop, as soon as a channel's load has begun.
    g_signal_connect(login_->Browser().View(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                       const char* uri = webkit_web_view_get_uri(view);
                       if (event != WEBKIT_LOAD_STARTED || !g_str_has_prefix(uri, "http")) return;
                       g_idle_add_full(
                           G_PRIORITY_HIGH,
                           [](gpointer page) -> gboolean {
                             webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(page));
                             return G_SOURCE_REMOVE;
                           },
                           g_object_ref(view), g_object_unref);
                     }),
                     nullptr);
  }
  ASSERT_TRUE(RunUntil([&] { return !login_->Form().FirstLoad(); }, kSequenceLimit))
      << AllRecords();
  if (fault.after_start) {
    ASSERT_TRUE(PageVisible());
    gtk_drop_down_set_selected(GTK_DROP_DOWN(login_->Control("cbChanel")), 1);
  }
  if (fault.page_shown) {
    // After the start, the picked channel's page (channel 0's has that title too).
    ASSERT_TRUE(RunUntil(
        [&] {
          return login_->Browser().DocumentTitle() == "Cobalune 登录" &&
                 (!fault.after_start || Recorded(fault.record));
        },
        kSequenceLimit))
        << AllRecords();
  } else {
    ASSERT_TRUE(RunUntil([&] { return ErrorPanelVisible(); }, kSequenceLimit)) << AllRecords();
  }
  EXPECT_EQ(login_->SelectedChannel(), fault.selected);
  EXPECT_EQ(PageVisible(), fault.page_shown);
  EXPECT_NE(ErrorPanelVisible(), fault.page_shown);
  if (fault.requests) {
    EXPECT_EQ(ChannelRequests(), *fault.requests);
  }
  EXPECT_TRUE(Recorded(fault.record)) << AllRecords();
  if (fault.probed) {
    EXPECT_FALSE(site().HeadRequests().empty()) << AllRecords();
  }
  if (auto line = kOutcomeLines.find(fault.name); line != kOutcomeLines.end()) {
    const std::vector<std::string> lines = login_->Form().OutcomeLines();
    ASSERT_FALSE(lines.empty()) << AllRecords();
    EXPECT_EQ(lines.front(), line->second) << AllRecords();
    if (!fault.page_shown) {
      std::string text;
      for (const std::string& each : lines) text += (text.empty() ? "" : "\n") + each;
      EXPECT_EQ(gtk_label_get_text(GTK_LABEL(login_->Control("lblOutcome"))), text);
    }
  }
  if (fault.crash_every_load) {
    // Each channel failed once; nothing loads in a loop after.
    RunFor(1500ms);
    EXPECT_FALSE(Recorded("load 4:")) << AllRecords();
    EXPECT_TRUE(ErrorPanelVisible());
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, ChannelFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                           return std::string(info.param.name);
                         });

// A login page that arrived in full stays, whatever its images do: one of them comes from a host
// that takes the connection and never answers (a pixel behind a firewall that drops it). The
// bounds are short, the rule is the same as with the shipped ones; the page's own answer has
// time enough on a loaded machine.
TEST_F(ChannelWindowTest, PageWhoseImageNeverArrivesStays) {
  constexpr LoadBounds kShort{8000ms, 6000ms, 7000ms};
  site().SetPage("www.cobalune.com", "/ClientLogin.aspx",
                 "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Cobalune 登录</title>"
                 "</head><body><form><input id=\"user\" autofocus></form>"
                 "<img src=\"http://pixel.example.org/p.gif\" width=\"1\" height=\"1\">"
                 "</body></html>");
  site().SetAnswer("pixel.example.org", Answer::Hang);
  Open("", kShort);
  ASSERT_TRUE(RunUntil([&] { return site().RequestCount("pixel.example.org/p.gif") == 1; }))
      << AllRecords();
  // Longer than every bound, counted from now: the page is not given up.
  RunFor(kShort.silence + 1s);
  EXPECT_TRUE(PageVisible());
  EXPECT_FALSE(ErrorPanelVisible());
  EXPECT_EQ(login_->SelectedChannel(), 0);
  EXPECT_EQ(ChannelRequests(), std::vector<std::string>{kLogin0});
  EXPECT_TRUE(Recorded("load 1: the page arrived")) << AllRecords();
  EXPECT_FALSE(Recorded("given up")) << AllRecords();
  EXPECT_FALSE(Recorded("load 2:")) << AllRecords();
}

// The engine may cancel a channel's load that nobody stopped (as a TLS handshake fails while the
// page process is still starting). That load has failed: the sequence goes on at once, without
// waiting for a bound far beyond the test's own limit.
TEST_F(ChannelWindowTest, ALoadTheEngineCancelsOnItsOwnFails) {
  constexpr LoadBounds kNeverInTheTest{600000ms, 300000ms, 450000ms, 600000ms};
  site().SetAnswer("www.cobalune.com", Answer::Hang);
  Open("", kNeverInTheTest);
  ASSERT_TRUE(RunUntil([&] { return site().RequestCount(kLogin0) == 1; })) << AllRecords();
  webkit_web_view_stop_loading(login_->Browser().View());
  ASSERT_TRUE(RunUntil([&] { return login_->Browser().DocumentTitle() == "Cobalune 登录"; }, 60s))
      << AllRecords();
  EXPECT_EQ(login_->SelectedChannel(), 1);
  EXPECT_EQ(ChannelRequests(), (std::vector<std::string>{kLogin0, kLogin1}));
  EXPECT_TRUE(Recorded("load 1: network failure")) << AllRecords();
  EXPECT_FALSE(Recorded("given up")) << AllRecords();
}

// The real program, its bounds injected through the environment: a silent channel 0 is given up
// early, channel 1 is stored, and the attempts are on its log.
using ChannelFaultProgram = fixture::GuiTest;

TEST_F(ChannelFaultProgram, GivesUpASilentChannelAndRecordsEveryAttempt) {
  MockSite& site = this->site();
  site.SetAnswer("www.cobalune.com", Answer::Hang);
  fixture::Program launcher(TestDir() / "app");
  launcher.Start({{"COBALUNE_TEST_LOAD_BOUNDS", "20000,2000,4000"}});
  ASSERT_TRUE(RunUntil(
      [&] {
        return site.RequestCount(kLogin1) == 1 &&
               launcher.Config().find("ChannelIndex=1") != std::string::npos &&
               launcher.Stderr().find("load 2: answered with status 200") != std::string::npos;
      },
      60s))
      << launcher.Stderr();
  const std::string log = launcher.Stderr();
  EXPECT_NE(log.find("load 1: http://www.cobalune.com/ClientLogin.aspx"), std::string::npos) << log;
  EXPECT_NE(log.find("load 1: silent, given up after"), std::string::npos) << log;
  EXPECT_NE(log.find("(another channel's server answers)"), std::string::npos) << log;
  EXPECT_NE(log.find("the page's title marks a failed channel"), std::string::npos) << log;
  EXPECT_TRUE(launcher.Running());
}

}  // namespace
}  // namespace cobalune
