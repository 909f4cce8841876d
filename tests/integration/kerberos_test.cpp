// Single sign-on with the desktop's Kerberos ticket: the real launcher against a realm and a
// web server asking for Kerberos on loopback (KerberosRealm.h), with a ticket from kinit or
// none, on a channel and on a sign-on server the login page sends the user to; the login window's
// panel without a ticket; what the desktop's browser is given; a KerberosHosts value refused.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "BrowserLaunch.h"
#include "DesktopLaunch.h"
#include "Fixture.h"
#include "KerberosHosts.h"
#include "KerberosRealm.h"
#include "MainWindow.h"
#include "NetworkProxy.h"
#include "Program.h"
#include "Utils.h"

namespace cobalune {
namespace {

using fixture::Program;
using fixture::RunUntil;

constexpr char kOtherChannels[] =
    "http://www.cobalune.cn/ClientLogin.aspx,http://www.cobalune.net/ClientLogin.aspx";
const std::string kViaSignOn = std::string(
                                   "[System]\nChannelUrls=http://www.cobalune.com/"
                                   "ToSignOn.aspx,") +
                               kOtherChannels + "\n";
constexpr char kChannelPage[] = "www.cobalune.com /ClientLogin.aspx";
constexpr char kSignOnPage[] = "sso.office.test /ClientLogin.aspx";
const std::string kNoTicketTaken =
    "load 1: the server asked for Kerberos (Negotiate) and the launcher had no ticket it would "
    "take";

const std::string kPasswordToo = std::string(
                                     "[System]\nChannelUrls=http://www.cobalune.com/"
                                     "PasswordToo.aspx,") +
                                 kOtherChannels + "\n";

enum class Outcome { kSignedIn, kRefused, kPasswordAsked };

struct SignOnCase {
  const char* name;
  std::string ini;
  bool ticket;
  bool stale_server_key;  // the server cannot read the ticket: it refuses it
  std::string inherited;  // SOUP_GSSAPI_TRUSTED_URIS of the user's environment; empty: unset
  std::string page;       // host and path of the login page the first channel ends on
  Outcome outcome;
  std::string log;  // the log's line about it
};

// Test names in ctest's list carry the case's name, not its bytes.
void PrintTo(const SignOnCase& c, std::ostream* out) {
  *out << c.name;
}

const SignOnCase kCases[] = {
    {"TicketSignsInOnTheChannel", "", true, false, "", kChannelPage, Outcome::kSignedIn, ""},
    {"NoTicketIsTheServersRefusal", "", false, false, "", kChannelPage, Outcome::kRefused,
     kNoTicketTaken + " (none from the desktop's login or kinit"},
    {"ARefusedTicketIsTheServersRefusal", "", true, true, "", kChannelPage, Outcome::kRefused,
     kNoTicketTaken + " (none from the desktop's login or kinit, an expired one, or one the "
                      "server refused)"},
    {"KerberosHostsTrustsTheSignOnServer", kViaSignOn + "KerberosHosts=http://sso.office.test\n",
     true, false, "", kSignOnPage, Outcome::kSignedIn, ""},
    {"ASignOnServerNotListedGetsNoTicket", kViaSignOn, true, false, "", kSignOnPage,
     Outcome::kRefused,
     kNoTicketTaken + ": http://sso.office.test is not among the hosts trusted with the "
                      "desktop's ticket ([System] KerberosHosts)"},
    {"TheUsersOwnListIsKept", kViaSignOn, true, false,
     "https://mail.office.test,http://sso.office.test", kSignOnPage, Outcome::kSignedIn, ""},
    // A server that takes a password too: the ticket first, the password box without one.
    {"TicketBeforePassword", kPasswordToo, true, false, "", "www.cobalune.com /PasswordToo.aspx",
     Outcome::kSignedIn, ""},
    {"NoTicketThePasswordBox", kPasswordToo, false, false, "", "www.cobalune.com /PasswordToo.aspx",
     Outcome::kPasswordAsked, "server www.cobalune.com asks for a password"},
};

class KerberosSignOn : public testing::TestWithParam<SignOnCase> {
 protected:
  void SetUp() override {
    std::string why;
    if (!fixture::EnterPrivateNetwork(why)) GTEST_SKIP() << why;
    realm_ = std::make_unique<fixture::KerberosRealm>();
    ASSERT_TRUE(realm_->Ready());
  }

  bool LogHas(const std::string& text) const {
    return launcher_->Stderr().find(text) != std::string::npos;
  }

  std::unique_ptr<fixture::KerberosRealm> realm_;
  std::unique_ptr<Program> launcher_;
};

TEST_P(KerberosSignOn, TheLoginPageArrivesSignedInOrTheRefusalIsSaid) {
  const SignOnCase& c = GetParam();
  if (c.ticket) {
    ASSERT_TRUE(realm_->GetTicket());
  }
  if (c.stale_server_key) {
    ASSERT_TRUE(realm_->ChangeServerKeys());
  }
  std::map<std::string, std::string> environment = realm_->Environment();
  // Straight to the web server by its name, as on the office's network.
  for (const char* proxy : {"http_proxy", "no_proxy"}) environment[proxy] = "";
  environment["SOUP_GSSAPI_TRUSTED_URIS"] = c.inherited;
  launcher_ = std::make_unique<Program>(fixture::MakeTempDir("kerberos") / "app", c.ini);
  launcher_->Start(environment);

  // The access log's line of a request: host, user ("-" for none), "GET path", status.
  const std::string host = c.page.substr(0, c.page.find(' '));
  const std::string path = c.page.substr(c.page.find(' ') + 1);
  const auto request = [&](const std::string& user, int status) {
    return host + " " + user + " \"GET " + path + " HTTP/1.1\" " + std::to_string(status);
  };
  const auto served = [&](const std::string& line) {
    return realm_->AccessLog().find(line) != std::string::npos;
  };
  switch (c.outcome) {
    case Outcome::kSignedIn:
      ASSERT_TRUE(RunUntil([&] {
        return served(request(fixture::kKerberosUser, 200)) &&
               LogHas("load 1: answered with status 200");
      })) << realm_->AccessLog()
          << launcher_->Stderr();
      EXPECT_FALSE(LogHas("load 2:")) << launcher_->Stderr();  // no failover
      EXPECT_FALSE(LogHas("Kerberos")) << launcher_->Stderr();
      EXPECT_FALSE(LogHas("asks for a password")) << launcher_->Stderr();
      break;
    case Outcome::kRefused:
      // The channel fails with the server's 401, as for a refused password, and the next loads.
      // Apache writes its line once the answer has gone.
      ASSERT_TRUE(RunUntil([&] { return LogHas("load 2:") && served(request("-", 401)); }))
          << launcher_->Stderr() << realm_->AccessLog();
      EXPECT_TRUE(LogHas("load 1: answered with status 401")) << launcher_->Stderr();
      EXPECT_TRUE(LogHas(c.log)) << launcher_->Stderr();
      break;
    case Outcome::kPasswordAsked:
      // The box waits for the user, who may type a password: no failover meanwhile.
      ASSERT_TRUE(RunUntil([&] {
        return LogHas(c.log) && LogHas("load 1: waits for a password") && served(request("-", 401));
      })) << launcher_->Stderr()
          << realm_->AccessLog();
      EXPECT_FALSE(LogHas("load 2:")) << launcher_->Stderr();
      break;
  }
  if (c.outcome != Outcome::kSignedIn) {
    EXPECT_FALSE(served(fixture::kKerberosUser)) << realm_->AccessLog();
  }
  // Neither the user's principal nor a token (SPNEGO's start "YII", "oY" in base64) is logged.
  for (const char* secret : {"alice", "Negotiate Y", "Negotiate o", "YII"})
    EXPECT_FALSE(LogHas(secret)) << secret << "\n" << launcher_->Stderr();
}

INSTANTIATE_TEST_SUITE_P(Cases, KerberosSignOn, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SignOnCase>& info) {
                           return std::string(info.param.name);
                         });

// The login window itself, in this process, without a ticket: the panel's line for the
// channel is the server's refusal, as for a password refused.
class KerberosPanel : public fixture::GuiTest {
 protected:
  void TearDown() override {
    login_.reset();
    FinalizeUtils(settings_);
    fixture::GuiTest::TearDown();
  }
  std::unique_ptr<fixture::KerberosRealm> realm_;
  Settings settings_;
  std::unique_ptr<MainWindow> login_;
};

TEST_F(KerberosPanel, NoTicketThePanelSaysTheServerAsksForALogin) {
  std::string why;
  if (!fixture::EnterPrivateNetwork(why)) GTEST_SKIP() << why;
  realm_ = std::make_unique<fixture::KerberosRealm>();
  ASSERT_TRUE(realm_->Ready());
  // Before this process's first load starts the engine's network process, which takes them.
  for (const auto& [name, value] : realm_->Environment())
    g_setenv(name.c_str(), value.c_str(), TRUE);
  settings_.AppDir = TestDir().string() + "/";
  fixture::WriteFile(TestDir() / "config.ini", "[System]\nProxy=direct\n");
  LoadConfig(settings_);
  TrustHostsWithDesktopTicket(ParseListText(settings_.ChannelUrlsText), settings_.KerberosHosts);
  ApplyProxy(webkit_network_session_get_default(), settings_.Proxy);
  login_ = std::make_unique<MainWindow>(nullptr, settings_);
  login_->Show();

  ASSERT_TRUE(RunUntil([&] { return login_->Form().ErrorPanelShown(); }));
  const std::string outcomes = gtk_label_get_text(GTK_LABEL(login_->Control("lblOutcome")));
  EXPECT_EQ(outcomes.substr(0, outcomes.find('\n')), "默认通道：服务器要求登录 401") << outcomes;
  // Apache writes its line once the answer has gone.
  EXPECT_TRUE(RunUntil([&] {
    return realm_->AccessLog().find("www.cobalune.com - \"GET /ClientLogin.aspx HTTP/1.1\" 401") !=
           std::string::npos;
  })) << realm_->AccessLog();
  ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(login_->Window())));
  fixture::SaveScreenshot(GTK_WIDGET(login_->Window()),
                          fixture::ScreenshotPath("kerberos-no-ticket.png"));
}

// The desktop's browser, started for the product's window, trusts the hosts the desktop
// trusts, not the launcher's additions (a libsoup browser given a list would offer the ticket
// to no other https host).
class KerberosHandOff : public fixture::GuiTest {};

TEST_F(KerberosHandOff, TheDesktopsBrowserGetsTheDesktopsOwnList) {
  const struct {
    const char* inherited;  // nullptr: unset
    const char* recorded;   // as the recording browser writes it: "=value", or empty when unset
  } cases[] = {{nullptr, ""}, {"https://mail.office.test", "=https://mail.office.test"}};
  const char* before = g_getenv(kTrustedUrisVariable);
  const std::string kept = before ? before : "";
  std::string expected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].inherited)
      g_setenv(kTrustedUrisVariable, cases[i].inherited, TRUE);
    else
      g_unsetenv(kTrustedUrisVariable);
    TrustHostsWithDesktopTicket(ParseListText(DefaultChannelUrls), {});
    ASSERT_NE(DesktopTrustedUris(), std::nullopt);
    bool launched = false;
    OpenInDefaultBrowser(
        nullptr, "http://www.cobalune.com/Product.aspx", kBrowserSettles, [] {},
        [&](const GError* error) {
          EXPECT_EQ(error, nullptr);
          launched = true;
        });
    ASSERT_TRUE(RunUntil([&] { return launched; }));
    ASSERT_TRUE(WaitForRecordedUris(i + 1));
    expected += std::string(cases[i].recorded) + "\n";
  }
  EXPECT_EQ(fixture::ReadFile(TestDir() / "recorded-uris-trusted-uris"), expected);
  if (before)
    g_setenv(kTrustedUrisVariable, kept.c_str(), TRUE);
  else
    g_unsetenv(kTrustedUrisVariable);
}

TEST(KerberosHostsKey, ABadHostStopsTheStartNamingIt) {
  Program launcher(fixture::MakeTempDir("kerberos") / "app",
                   "[System]\nKerberosHosts=http://sso.office.test, http://*.office.test\n");
  launcher.Start({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  ASSERT_TRUE(launcher.WaitForExit());
  EXPECT_NE(launcher.ExitStatus(), 0);
  EXPECT_NE(launcher.Stderr().find("EConvertError"), std::string::npos) << launcher.Stderr();
  EXPECT_NE(launcher.Stderr().find("'http://*.office.test' is not a valid Kerberos host."),
            std::string::npos)
      << launcher.Stderr();
}

}  // namespace
}  // namespace cobalune
