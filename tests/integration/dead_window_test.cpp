// Where the login window could end dead, in the real login window with the real engine and the
// mock site, nobody typing: a login page whose script never yields, before it arrived or after;
// a picture that keeps trickling under a page that stopped arriving; a login page that sends
// itself to an address that does not answer. Each ends in a page or in the error panel with its
// lines, within the window's bounds, never on a window that waits for ever.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Fixture.h"
#include "GRef.h"
#include "LoginWindowFixture.h"
#include "MainWindow.h"
#include "Utils.h"

namespace cobalune {
namespace {

using namespace std::chrono_literals;
using fixture::kLogin0;
using fixture::kLogin1;
using fixture::kLogin2;
using fixture::RunUntil;
using Answer = MockSite::Answer;

const std::string kLoginTitle = "Cobalune 登录";
const std::string kHost0 = "www.cobalune.com";

// Short bounds, so that a window that gives up in time does so within seconds: a channel that
// says nothing for 6 s has failed, a page that does not answer for 2 s after the engine said so
// is ended.
constexpr LoadBounds kShort{6000ms, 2000ms, 4000ms, 2000ms};
// How long a test waits for the window to have moved on: both bounds, and room for a machine
// loaded by other tests, where the engine's own work takes seconds.
constexpr fixture::Milliseconds kMovedOn = kShort.silence + kShort.unresponsive + 20s;

// A request to this path tells that the page's script is about to stop yielding: the page asks
// for it synchronously, then loops, so the page's process takes nothing from the window from
// the moment the site sees it.
const std::string kFreezing = "/freezing.txt";

class DeadWindowTest : public fixture::LoginWindowFixture {
 protected:
  void SetUp() override {
    fixture::LoginWindowFixture::SetUp();
    site().SetPage(kHost0, kFreezing, "freezing", 200);
  }

  // Channel 0's login page with this put at the start of its body.
  static std::string LoginPageWith(const std::string& html) {
    std::string page = MockSite::LoginPageHtml(kHost0);
    const size_t body = page.find("<body");
    page.insert(page.find('>', body) + 1, html);
    return page;
  }
  // A script that, after the delay, asks for kFreezing and then never yields.
  static std::string FreezeAfter(int milliseconds) {
    return "<script>setTimeout(() => { const marker = new XMLHttpRequest(); marker.open('GET', '" +
           kFreezing + "', false); marker.send(); for (;;) {} }, " + std::to_string(milliseconds) +
           ");</script>";
  }

  bool LoginPageShows(int channel) {
    return login_->Form().ShownChannel() == channel &&
           login_->Browser().DocumentTitle() == kLoginTitle &&
           gtk_widget_get_visible(login_->Control("pnlWb"));
  }
  bool WaitForLoginPage(int channel, fixture::Milliseconds timeout = fixture::kWaitLimit) {
    return RunUntil([&] { return LoginPageShows(channel); }, timeout);
  }
  bool ErrorPanelVisible() { return gtk_widget_get_visible(login_->Control("pnlError")); }
  // The line the window keeps for the first channel it tried; empty when it tried none.
  std::string FirstLine() {
    const auto& attempts = login_->Form().Attempts();
    if (attempts.empty()) return "";
    return OutcomeLine(login_->ChannelName(attempts[0].channel), attempts[0].outcome);
  }
  // Picks a channel in the list, as the user does.
  void Pick(guint channel) {
    gtk_drop_down_set_selected(GTK_DROP_DOWN(login_->Control("cbChanel")), channel);
  }

  // The window as it is, for a failure's message.
  std::string State() {
    TfmMain& form = login_->Form();
    std::string text = "shown channel " + std::to_string(form.ShownChannel()) + ", selected " +
                       std::to_string(login_->SelectedChannel()) + ", error panel " +
                       (ErrorPanelVisible() ? "shown" : "hidden") + ", page " +
                       (gtk_widget_get_visible(login_->Control("pnlWb")) ? "shown" : "hidden") +
                       ", title \"" + login_->Browser().DocumentTitle() + "\", engine " +
                       (webkit_web_view_is_loading(login_->Browser().View()) ? "loading" : "idle") +
                       ", channel load " + (form.ChannelLoadPending() ? "pending" : "none") +
                       "\nlines:";
    for (const std::string& line : form.OutcomeLines()) text += " [" + line + "]";
    text += "\nrequests:";
    for (const std::string& request : site().Requests()) text += " " + request;
    return text;
  }

  // A key press as the window's own shortcuts take it first.
  bool PressKey(guint key, GdkModifierType state) {
    return fixture::PressWindowShortcut(login_->Window(), key, state);
  }
};

// ---- A page that never yields ----------------------------------------------------------------

// The user sees channel 1's login page, and "默认通道：页面无响应" is kept for channel 0.
TEST_F(DeadWindowTest, AFrozenLoginPageAtStartUpGoesOnToTheNextChannel) {
  site().SetAnswer(kHost0, Answer::Freeze);
  OpenLoginWindow(kShort);
  ASSERT_TRUE(WaitForLoginPage(1, kMovedOn)) << State();
  EXPECT_GE(site().RequestCount(kLogin1), 1);
  ASSERT_EQ(login_->Form().Attempts().size(), 1u) << State();
  EXPECT_EQ(FirstLine(), "默认通道：页面无响应");
}

// What the user does once the shown page stopped answering.
enum class AfterTheFreeze {
  kF5,                    // F5
  kPickChannel2,          // picks 登录通道3
  kF5EscapePickChannel2,  // F5, Escape, then picks 登录通道3
  // Picks 登录通道3 and at once takes it back with Escape, then waits; picks it again later.
  kPickEscapeWaitPickChannel2,
};

void PrintTo(AfterTheFreeze what, std::ostream* out) {
  switch (what) {
    case AfterTheFreeze::kF5:
      *out << "F5";
      break;
    case AfterTheFreeze::kPickChannel2:
      *out << "PickChannel2";
      break;
    case AfterTheFreeze::kF5EscapePickChannel2:
      *out << "F5EscapePickChannel2";
      break;
    case AfterTheFreeze::kPickEscapeWaitPickChannel2:
      *out << "PickEscapeWaitPickChannel2";
      break;
  }
}

class DeadWindowFrozenShownPage : public DeadWindowTest,
                                  public ::testing::WithParamInterface<AfterTheFreeze> {};

// Channel 0's login page shows, then its script stops yielding; F5 shows it again (a fresh
// request, its title), and a pick of 登录通道3 shows that channel's page, also after F5 and
// Escape: the user is never left with a page that takes nothing. A pick taken back at once
// leaves the frozen page holding up the engine: the window says so for channel 0.
TEST_P(DeadWindowFrozenShownPage, TheNextLoadStillComes) {
  site().SetPage(kHost0, "/ClientLogin.aspx", LoginPageWith(FreezeAfter(300)));
  OpenLoginWindow(kShort);
  ASSERT_TRUE(WaitForLoginPage(0)) << State();
  ASSERT_TRUE(RunUntil([&] { return site().RequestCount(kHost0 + kFreezing) >= 1; })) << State();
  // From now on channel 0 answers a page that does not freeze.
  site().SetPage(kHost0, "/ClientLogin.aspx", MockSite::LoginPageHtml(kHost0));
  switch (GetParam()) {
    case AfterTheFreeze::kF5:
      EXPECT_TRUE(PressKey(GDK_KEY_F5, GdkModifierType(0)));
      ASSERT_TRUE(RunUntil([&] { return site().RequestCount(kLogin0) >= 2; }, kMovedOn)) << State();
      EXPECT_TRUE(RunUntil(
          [&] {
            return LoginPageShows(0) && !webkit_web_view_is_loading(login_->Browser().View());
          },
          kMovedOn))
          << State();
      return;
    case AfterTheFreeze::kPickChannel2:
      break;
    case AfterTheFreeze::kF5EscapePickChannel2:
      EXPECT_TRUE(PressKey(GDK_KEY_F5, GdkModifierType(0)));
      EXPECT_TRUE(PressKey(GDK_KEY_Escape, GdkModifierType(0)));
      break;
    case AfterTheFreeze::kPickEscapeWaitPickChannel2:
      Pick(2);
      EXPECT_TRUE(PressKey(GDK_KEY_Escape, GdkModifierType(0)));
      ASSERT_TRUE(RunUntil([&] { return ErrorPanelVisible(); }, kMovedOn)) << State();
      EXPECT_EQ(FirstLine(), "默认通道：页面无响应") << State();
      EXPECT_EQ(site().RequestCount(kLogin2), 0) << State();
      break;
  }
  Pick(2);
  ASSERT_TRUE(RunUntil([&] { return site().RequestCount(kLogin2) >= 1; }, kMovedOn)) << State();
  EXPECT_TRUE(WaitForLoginPage(2, kMovedOn)) << State();
}

INSTANTIATE_TEST_SUITE_P(, DeadWindowFrozenShownPage,
                         ::testing::Values(AfterTheFreeze::kF5, AfterTheFreeze::kPickChannel2,
                                           AfterTheFreeze::kF5EscapePickChannel2,
                                           AfterTheFreeze::kPickEscapeWaitPickChannel2),
                         [](const ::testing::TestParamInfo<AfterTheFreeze>& info) {
                           return ::testing::PrintToString(info.param);
                         });

// ---- The site's slow answers themselves -------------------------------------------------------

// One raw HTTP exchange with the mock site, its answer read as it comes.
class RawExchange {
 public:
  RawExchange(uint16_t port, const std::string& request) {
    auto client = GRef<GSocketClient>::Adopt(g_socket_client_new());
    connection_ = GRef<GSocketConnection>::Adopt(
        g_socket_client_connect_to_host(client.get(), "127.0.0.1", port, nullptr, nullptr));
    if (!connection_) {
      ended_ = true;
      return;
    }
    g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection_.get())),
                              request.data(), request.size(), nullptr, nullptr, nullptr);
    ReadMore();
  }
  ~RawExchange() {
    g_cancellable_cancel(cancellable_.get());
    RunUntil([&] { return ended_; });
  }
  RawExchange(const RawExchange&) = delete;
  RawExchange& operator=(const RawExchange&) = delete;

  const std::string& Received() const { return received_; }
  // The body so far; empty before the headers are in.
  std::string Body() const {
    const size_t end = received_.find("\r\n\r\n");
    return end == std::string::npos ? "" : received_.substr(end + 4);
  }
  bool Ended() const { return ended_; }

 private:
  void ReadMore() {
    g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(connection_.get())), buffer_,
                              sizeof buffer_, G_PRIORITY_DEFAULT, cancellable_.get(),
                              &RawExchange::OnRead, this);
  }
  static void OnRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<RawExchange*>(data);
    const gssize read = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    if (read <= 0) {
      self->ended_ = true;
      return;
    }
    self->received_.append(self->buffer_, static_cast<size_t>(read));
    self->ReadMore();
  }

  GRef<GCancellable> cancellable_ = GRef<GCancellable>::Adopt(g_cancellable_new());
  GRef<GSocketConnection> connection_;
  char buffer_[4096];
  std::string received_;
  bool ended_ = false;
};

class DeadWindowSiteTest : public fixture::GuiTest {};

// A trickling answer: its headers name the whole size at once, its body comes a little at a time,
// and a reset of the site ends the connection. An answer that hangs sends nothing.
TEST_F(DeadWindowSiteTest, ATricklingAnswerComesBitByBitUntilTheSiteIsReset) {
  MockSite::Response slow;
  slow.content_type = "application/octet-stream";
  slow.body = std::string(4000, 'a');  // 20 s at this rate
  slow.trickle_bytes_per_second = 200;
  site().SetResponse("127.0.0.1", "/slow.bin", slow);
  MockSite::Response hanging;
  hanging.hang = true;
  site().SetResponse("127.0.0.1", "/hang.html", hanging);
  RawExchange trickling(site().Port(), "GET /slow.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  RawExchange hung(site().Port(), "GET /hang.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_TRUE(RunUntil([&] { return trickling.Body().size() >= 40; })) << trickling.Received();
  EXPECT_NE(trickling.Received().find("Content-Length: 4000\r\n"), std::string::npos);
  EXPECT_LT(trickling.Body().size(), 4000u);
  ASSERT_TRUE(RunUntil([&] { return site().RequestCount("127.0.0.1/hang.html") == 1; }));
  EXPECT_EQ(hung.Received(), "");
  site().Reset();
  ASSERT_TRUE(RunUntil([&] { return trickling.Ended() && hung.Ended(); }));
  EXPECT_LT(trickling.Body().size(), 4000u);
  EXPECT_EQ(hung.Received(), "");
}

// ---- A page that stopped arriving ------------------------------------------------------------

// Channel 0's page stops half-way while its picture keeps trickling in: the user sees channel
// 1's login page after channel 0's silence bound, with "默认通道：服务器无响应" kept for it.
TEST_F(DeadWindowTest, ATricklingPictureDoesNotKeepAHalfArrivedPageAlive) {
  MockSite::Response page;
  // The picture comes first, well inside the half that arrives.
  page.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + kLoginTitle +
              "</title></head><body><img src=\"/trickle.gif\" width=\"40\" height=\"40\"><p>" +
              std::string(16384, 'x') + "</p></body></html>";
  page.stall = true;
  site().SetResponse(kHost0, "/ClientLogin.aspx", page);
  MockSite::Response picture;
  picture.content_type = "image/gif";
  // 200 bytes a second for five minutes.
  picture.body = "GIF89a" + std::string(60000, '\x01');
  picture.trickle_bytes_per_second = 200;
  site().SetResponse(kHost0, "/trickle.gif", picture);
  OpenLoginWindow(kShort);
  // The picture is asked for while the page is still arriving.
  ASSERT_TRUE(RunUntil([&] { return site().RequestCount(kHost0 + "/trickle.gif") >= 1; }))
      << State();
  ASSERT_TRUE(RunUntil(
      [&] { return LoginPageShows(1) || (ErrorPanelVisible() && !FirstLine().empty()); }, kMovedOn))
      << State();
  EXPECT_EQ(FirstLine(), "默认通道：服务器无响应") << State();
  EXPECT_TRUE(LoginPageShows(1)) << State();
}

// ---- A page that sends itself elsewhere ------------------------------------------------------

struct Forward {
  const char* name;
  std::string target;  // PORT: a closed port on 127.0.0.1
  const char* line;    // kept for channel 0
};

void PrintTo(const Forward& forward, std::ostream* out) {
  *out << forward.name;
}

const Forward kForwards[] = {
    {"ToAnAddressThatNeverAnswers", "http://www.cobalune.com/Gone.aspx", "默认通道：服务器无响应"},
    {"ToAClosedPort", "http://127.0.0.1:PORT/Gone.aspx", "默认通道：无法连接服务器"},
};

class DeadWindowForwardingLoginPage : public DeadWindowTest,
                                      public ::testing::WithParamInterface<Forward> {};

// Channel 0's login page is a stub that sends itself by script to an address that does not
// answer, or that fails at once: within channel 0's bound the user sees channel 1's login page,
// or the error panel with channel 0's line, never a blank page that loads for ever.
TEST_P(DeadWindowForwardingLoginPage, EndsOnAPageOrThePanel) {
  std::string target = GetParam().target;
  if (const size_t port = target.find("PORT"); port != std::string::npos)
    target.replace(port, 4, std::to_string(fixture::ClosedPort()));
  site().SetPage(kHost0, "/ClientLogin.aspx",
                 "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + kLoginTitle +
                     "</title></head><body><script>location.href = '" + target +
                     "';</script></body></html>");
  MockSite::Response gone;
  gone.hang = true;
  site().SetResponse(kHost0, "/Gone.aspx", gone);
  OpenLoginWindow(kShort);
  ASSERT_TRUE(RunUntil(
      [&] { return LoginPageShows(1) || (ErrorPanelVisible() && !FirstLine().empty()); }, kMovedOn))
      << State();
  EXPECT_EQ(FirstLine(), GetParam().line) << State();
}

INSTANTIATE_TEST_SUITE_P(, DeadWindowForwardingLoginPage, ::testing::ValuesIn(kForwards),
                         [](const ::testing::TestParamInfo<Forward>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace cobalune
