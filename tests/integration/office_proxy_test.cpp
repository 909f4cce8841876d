// The office's proxy (Proxy, ProxyIgnoreHosts): the way the probe of the other channels takes,
// and the way the real program's engine takes, against the mock site as the environment's
// proxy (http_proxy) and a second mock site as the configured one.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CertificateProblems.h"
#include "Fixture.h"
#include "NetworkProxy.h"
#include "Program.h"
#include "ServerProbe.h"

namespace cobalune {
namespace {

using fixture::kLogin0;
using fixture::Program;
using fixture::RunUntil;
using Mode = ProxyChoice::Mode;

constexpr char kChannel0[] = "http://www.cobalune.com/ClientLogin.aspx";

// The first proxy GIO's resolver gives for the address.
std::string FirstProxy(GProxyResolver* resolver, const std::string& uri) {
  GError* error = nullptr;
  gchar** proxies = g_proxy_resolver_lookup(resolver, uri.c_str(), nullptr, &error);
  g_clear_error(&error);
  const std::string first = proxies && proxies[0] ? proxies[0] : "(none)";
  g_strfreev(proxies);
  return first;
}

TEST(OfficeProxy, TheProbeResolverTakesTheChosenWay) {
  const ProxyChoice through{Mode::kAddress, "http://127.0.0.1:3128", {"intranet.example"}};
  const ProxyChoice socks{Mode::kAddress, "socks5://127.0.0.1:1080", {}};
  const struct {
    ProxyChoice choice;
    std::string uri;
    std::string proxy;
  } cases[] = {
      {{Mode::kDirect, "", {}}, kChannel0, "direct://"},
      {{Mode::kDirect, "", {}}, "https://www.cobalune.cn/", "direct://"},
      {through, kChannel0, "http://127.0.0.1:3128"},
      {through, "https://www.cobalune.net/ClientLogin.aspx", "http://127.0.0.1:3128"},
      {through, "http://intranet.example/", "direct://"},
      {socks, kChannel0, "socks5://127.0.0.1:1080"},
  };
  for (const auto& c : cases) {
    const GRef<GProxyResolver> resolver = ProbeResolver(c.choice);
    ASSERT_TRUE(resolver);
    EXPECT_EQ(FirstProxy(resolver.get(), c.uri), c.proxy) << c.choice.address << " " << c.uri;
  }
}

TEST(OfficeProxy, ByDefaultTheProbeTakesTheDesktopsWayAsTheEngineDoes) {
  // GIO's default resolver, which the engine's network process uses as well: the environment's
  // http_proxy and no_proxy here, GNOME's settings on a desktop that has them.
  // The probe gets no resolver of its own, so its session takes that default.
  EXPECT_EQ(ProbeResolver({}).get(), nullptr);
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  EXPECT_EQ(FirstProxy(resolver, kChannel0), fixture::Site().ProxyUrl());
  EXPECT_EQ(FirstProxy(resolver, fixture::Site().BaseUrl()), "direct://");  // no_proxy
}

TEST(OfficeProxy, CertificateFlagsBecomeTheProgramsOwn) {
  using CP = CertificateProblems;
  const struct {
    unsigned flags;
    CertificateProblems problems;
  } cases[] = {
      {0, CP::kNone},
      {G_TLS_CERTIFICATE_UNKNOWN_CA, CP::kUnknownIssuer},
      {G_TLS_CERTIFICATE_EXPIRED, CP::kExpired},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, CP::kWrongHost},
      {G_TLS_CERTIFICATE_REVOKED, CP::kRevoked},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, CP::kNone},
      {G_TLS_CERTIFICATE_INSECURE | G_TLS_CERTIFICATE_GENERIC_ERROR, CP::kNone},
      {G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_BAD_IDENTITY | G_TLS_CERTIFICATE_INSECURE,
       CP::kExpired | CP::kWrongHost},
      {G_TLS_CERTIFICATE_VALIDATE_ALL,
       CP::kUnknownIssuer | CP::kExpired | CP::kWrongHost | CP::kRevoked},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CertificateProblemsOf(static_cast<GTlsCertificateFlags>(c.flags)), c.problems)
        << c.flags;
}

// A proxy on 127.0.0.1 that wants a password for everything, CONNECT included.
class PasswordProxy {
 public:
  PasswordProxy() : server_(GRef<SoupServer>::Adopt(soup_server_new(nullptr, nullptr))) {
    soup_server_add_handler(
        server_.get(), nullptr,
        [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
          ++static_cast<PasswordProxy*>(self)->requests_;
          soup_server_message_set_status(message, SOUP_STATUS_PROXY_AUTHENTICATION_REQUIRED,
                                         nullptr);
          soup_message_headers_replace(soup_server_message_get_response_headers(message),
                                       "Proxy-Authenticate", "Basic realm=\"office\"");
        },
        this, nullptr);
    GError* error = nullptr;
    soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    g_clear_error(&error);
    port_ = ListeningPort(server_.get());
  }
  ~PasswordProxy() { soup_server_disconnect(server_.get()); }
  PasswordProxy(const PasswordProxy&) = delete;
  PasswordProxy& operator=(const PasswordProxy&) = delete;

  int Port() const { return port_; }
  int Requests() const { return requests_; }

 private:
  GRef<SoupServer> server_;
  int port_ = 0;
  int requests_ = 0;
};

using OfficeProbe = fixture::GuiTest;

// Runs one probe of the address through the resolver (null: the default) and gives its report.
std::optional<bool> Probe(const std::string& url, GProxyResolver* resolver) {
  std::optional<bool> answered;
  ServerProbe probe(
      {url}, fixture::kWaitLimit, [&](bool answer) { answered = answer; }, resolver);
  EXPECT_TRUE(RunUntil([&] { return answered.has_value(); })) << url;
  return answered;
}

TEST_F(OfficeProbe, AProbeGoesThroughTheConfiguredProxy) {
  MockSite office;
  const GRef<GProxyResolver> resolver = ProbeResolver({Mode::kAddress, office.ProxyUrl(), {}});
  EXPECT_EQ(Probe(kChannel0, resolver.get()), true);
  EXPECT_EQ(office.HeadRequests(), std::vector<std::string>{kLogin0});
  EXPECT_TRUE(site().HeadRequests().empty());  // not the environment's proxy
}

TEST_F(OfficeProbe, WithoutAResolverAProbeTakesTheEnvironmentsProxy) {
  EXPECT_EQ(Probe(kChannel0, nullptr), true);
  EXPECT_EQ(site().HeadRequests(), std::vector<std::string>{kLogin0});
}

TEST_F(OfficeProbe, AProxyThatWantsAPasswordCountsAsAnAnswer) {
  PasswordProxy proxy;
  ASSERT_NE(proxy.Port(), 0);
  const GRef<GProxyResolver> resolver =
      ProbeResolver({Mode::kAddress, "http://127.0.0.1:" + std::to_string(proxy.Port()), {}});
  for (const std::string url : {kChannel0, "https://www.cobalune.cn/ClientLogin.aspx"}) {
    const int before = proxy.Requests();
    EXPECT_EQ(Probe(url, resolver.get()), true) << url;  // 407: someone answers, no silence
    EXPECT_GT(proxy.Requests(), before) << url;
  }
  EXPECT_TRUE(site().HeadRequests().empty());
}

// The real program with a config.ini naming a proxy: which mock site its engine asks for the
// first channel.
struct EngineCase {
  const char* name;
  std::string ini;  // OFFICE and SITE stand for the two mock sites' ports
  std::map<std::string, std::string> environment;
  std::string request;       // the channel's request as the mock sites log it
  bool through_office_site;  // else through the environment's (the fixture's) site
};

void PrintTo(const EngineCase& c, std::ostream* out) {
  *out << c.name;
}

// Channels on the mock sites' own address: reached directly, or through a proxy unless
// no_proxy says otherwise (the cases remove it).
const std::string kDirectChannels =
    "ChannelUrls=http://127.0.0.1:OFFICE/ClientLogin.aspx,http://127.0.0.1:OFFICE/"
    "ClientLogin.aspx,http://127.0.0.1:OFFICE/ClientLogin.aspx\n";

const EngineCase kEngineCases[] = {
    {"AddressOverTheEnvironmentsProxy",
     "[System]\nProxy=http://127.0.0.1:OFFICE\n",
     {},
     kLogin0,
     true},
    {"AddressWithoutAnEnvironmentProxy",
     "[System]\nProxy=http://127.0.0.1:OFFICE\n",
     {{"http_proxy", ""}, {"HTTP_PROXY", ""}},
     kLogin0,
     true},
    {"IgnoredHostGoesDirect",
     "[System]\nChannelUrls=http://127.0.0.1:SITE/ClientLogin.aspx,http://127.0.0.1:SITE/"
     "ClientLogin.aspx,http://127.0.0.1:SITE/ClientLogin.aspx\nProxy=http://127.0.0.1:OFFICE\n"
     "ProxyIgnoreHosts=localhost, 127.0.0.1\n",
     {{"no_proxy", ""}},
     "127.0.0.1/ClientLogin.aspx",
     false},
    {"DirectBypassesTheEnvironmentsProxy",
     "[System]\n" + kDirectChannels + "Proxy=direct\n",
     {{"no_proxy", ""}},
     "127.0.0.1/ClientLogin.aspx",
     true},
    {"EmptyTakesTheEnvironmentsProxy",
     "[System]\n" + kDirectChannels + "Proxy=\n",
     {{"no_proxy", ""}},
     "127.0.0.1/ClientLogin.aspx",
     false},
};

class OfficeProxyEngine : public fixture::GuiTest,
                          public ::testing::WithParamInterface<EngineCase> {};

std::string WithPorts(std::string text, const MockSite& office, const MockSite& site) {
  for (const auto& [name, port] : {std::pair<std::string, int>{"OFFICE", office.Port()},
                                   std::pair<std::string, int>{"SITE", site.Port()}})
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name))
      text.replace(at, name.size(), std::to_string(port));
  return text;
}

TEST_P(OfficeProxyEngine, TheEngineTakesTheConfiguredWay) {
  const EngineCase& c = GetParam();
  MockSite office;
  Program launcher(TestDir() / "app", WithPorts(c.ini, office, site()));
  launcher.Start(c.environment);
  MockSite& expected = c.through_office_site ? office : site();
  MockSite& other = c.through_office_site ? site() : office;
  ASSERT_TRUE(RunUntil([&] { return expected.RequestCount(c.request) >= 1; })) << launcher.Stderr();
  EXPECT_EQ(other.RequestCount(c.request), 0);
  EXPECT_TRUE(launcher.Running());
}

INSTANTIATE_TEST_SUITE_P(Cases, OfficeProxyEngine, ::testing::ValuesIn(kEngineCases),
                         [](const ::testing::TestParamInfo<EngineCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(OfficeProbe, ABadProxyStopsTheStartNamingTheValue) {
  Program launcher(TestDir() / "app", "[System]\nProxy=ftp://proxy.example:21\n");
  launcher.Start({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  ASSERT_TRUE(launcher.WaitForExit());
  EXPECT_NE(launcher.ExitStatus(), 0);
  EXPECT_NE(launcher.Stderr().find("EConvertError"), std::string::npos) << launcher.Stderr();
  EXPECT_NE(launcher.Stderr().find("'ftp://proxy.example:21' is not a valid proxy address."),
            std::string::npos)
      << launcher.Stderr();
  EXPECT_TRUE(site().Requests().empty());
}

}  // namespace
}  // namespace cobalune
