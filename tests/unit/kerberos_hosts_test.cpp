// The hosts trusted with the desktop's Kerberos ticket: the KerberosHosts key's forms, the
// channels' origins, the list given to the engine, and which addresses it covers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Errors.h"
#include "KerberosHosts.h"
#include "Utils.h"

namespace cobalune {
namespace {

using Hosts = std::vector<std::string>;

TEST(KerberosHosts, TheKeyTakesExactHostsInTheEnginesForm) {
  const struct {
    const char* text;
    Hosts hosts;
  } cases[] = {
      {"", {}},
      {" , ,", {}},
      {"http://sso.example.com", {"http://sso.example.com"}},
      {"HTTPS://SSO.Example.com/", {"https://SSO.Example.com"}},
      {" http://a.example:8080 ,https://b.example", {"http://a.example:8080", "https://b.example"}},
      {"http://10.1.2.3:80", {"http://10.1.2.3:80"}},
      {"https://[fd00::1]:8443", {"https://[fd00::1]:8443"}},
      {"http://[fd00::1]", {"http://[fd00::1]"}},
      {"http://sso.example.com:08080", {"http://sso.example.com:8080"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseKerberosHosts(c.text), c.hosts) << c.text;
}

TEST(KerberosHosts, AnythingElseStopsTheLoadNamingTheItem) {
  const struct {
    const char* text;
    const char* named;
  } cases[] = {
      {"sso.example.com", "sso.example.com"},                            // no scheme
      {"http://*.example.com", "http://*.example.com"},                  // no patterns
      {"http://.example.com", "http://.example.com"},                    // one host, not a domain
      {"ftp://sso.example.com", "ftp://sso.example.com"},                // not a web scheme
      {"http://sso.example.com/login", "http://sso.example.com/login"},  // a path
      {"http://sso.example.com:0", "http://sso.example.com:0"},
      {"http://sso.example.com:65536", "http://sso.example.com:65536"},
      {"http://sso.example.com:", "http://sso.example.com:"},
      {"http://", "http://"},
      {"http://sso example.com", "http://sso example.com"},
      {"https://a.example, http://b.example?x=1", "http://b.example?x=1"},
      {"http://user:secret@sso.example.com", "http://user:***@sso.example.com"},
  };
  for (const auto& c : cases) {
    try {
      ParseKerberosHosts(c.text);
      ADD_FAILURE() << "taken: " << c.text;
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.what(), "'" + std::string(c.named) + "' is not a valid Kerberos host");
    }
  }
}

TEST(KerberosHosts, AChannelsOriginKeepsItsPort) {
  const struct {
    const char* url;
    const char* origin;
  } cases[] = {
      {"http://www.cobalune.com/ClientLogin.aspx", "http://www.cobalune.com"},
      {"http://intranet.office:8080/ClientLogin.aspx?x=1", "http://intranet.office:8080"},
      {"HTTPS://Login.Office/", "https://Login.Office"},
      {"http://user@intranet.office:81#top", "http://intranet.office:81"},
      {"http://[fd00::2]:8080/x", "http://[fd00::2]:8080"},
      {"http://intranet.office", "http://intranet.office"},
      {"www.cobalune.com/ClientLogin.aspx", ""},  // no scheme: no host the engine would match
      {"file:///tmp/page.html", ""},
      {"http://bad host/", ""},
      {"http://intranet.office:99999/", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(OriginOf(c.url), c.origin) << c.url;
}

TEST(KerberosHosts, TheListKeepsWhatTheEnvironmentHadAndAddsTheRest) {
  const Hosts channels = {"http://www.cobalune.com/ClientLogin.aspx",
                          "http://intranet.office:8080/ClientLogin.aspx",
                          "https://www.cobalune.net/ClientLogin.aspx"};
  const struct {
    const char* inherited;
    Hosts channel_urls;
    Hosts extra;
    const char* value;
  } cases[] = {
      {"",
       channels,
       {},
       "http://www.cobalune.com,http://intranet.office:8080,https://www.cobalune.net"},
      {"",
       channels,
       {"https://sso.office"},
       "http://www.cobalune.com,http://intranet.office:8080,https://www.cobalune.net,"
       "https://sso.office"},
      // The user's own entries stay as they are, in front; what they hold is not repeated.
      {"https://mail.office, HTTP://WWW.COBALUNE.COM",
       channels,
       {"https://mail.office"},
       "https://mail.office, HTTP://WWW.COBALUNE.COM,http://www.cobalune.com,"
       "http://intranet.office:8080,https://www.cobalune.net"},
      {"http://WWW.cobalune.com",
       {"http://www.cobalune.com/a", "http://www.cobalune.com/b"},
       {},
       "http://WWW.cobalune.com"},
      {"",
       {"http://intranet.office/x", "http://intranet.office:8080/x"},
       {},
       "http://intranet.office,http://intranet.office:8080"},
      {"", {"not an address", ""}, {}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TrustedUrisValue(c.inherited, c.channel_urls, c.extra), c.value) << c.inherited;
}

TEST(KerberosHosts, TheListCoversExactHostsSchemesAndPorts) {
  const char* list = "http://www.cobalune.com,https://sso.office,http://intranet.office:8080";
  const struct {
    const char* trusted;
    const char* url;
    bool covered;
  } cases[] = {
      {list, "http://www.cobalune.com/ClientLogin.aspx", true},
      {list, "http://WWW.Cobalune.COM:80/x", true},  // the scheme's own port
      {list, "http://www.cobalune.com:8080/x", false},
      {list, "https://www.cobalune.com/x", false},  // another scheme
      {list, "http://cobalune.com/x", false},       // no patterns: not the domain's other hosts
      {list, "http://a.www.cobalune.com/x", false},
      {list, "https://sso.office:443/login", true},
      {list, "http://intranet.office:8080/", true},
      {list, "http://intranet.office/", false},
      // With no list at all the engine trusts every https address, and only those.
      {"", "https://anywhere.example/", true},
      {"", "http://www.cobalune.com/", false},
      {" http://www.cobalune.com", "https://anywhere.example/", true},  // nothing it can read
  };
  for (const auto& c : cases)
    EXPECT_EQ(TrustedForTicket(c.trusted, c.url), c.covered) << c.trusted << " / " << c.url;
}

class TrustedUrisVariable : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv(kTrustedUrisVariable)) old_ = old;
  }
  void TearDown() override {
    if (old_)
      ::setenv(kTrustedUrisVariable, old_->c_str(), 1);
    else
      ::unsetenv(kTrustedUrisVariable);
  }
  static std::string Value() {
    const char* value = std::getenv(kTrustedUrisVariable);
    return value ? value : "(unset)";
  }
  std::optional<std::string> old_;
};

TEST_F(TrustedUrisVariable, IsSetForTheDefaultChannels) {
  ::unsetenv(kTrustedUrisVariable);
  TrustHostsWithDesktopTicket(ParseListText(DefaultChannelUrls), {});
  EXPECT_EQ(Value(), "http://www.cobalune.com,http://www.cobalune.cn,http://www.cobalune.net");
}

TEST_F(TrustedUrisVariable, KeepsTheInheritedValue) {
  ::setenv(kTrustedUrisVariable, "https://mail.office", 1);
  TrustHostsWithDesktopTicket({"http://intranet.office:8080/ClientLogin.aspx"},
                              {"http://sso.office"});
  EXPECT_EQ(Value(), "https://mail.office,http://intranet.office:8080,http://sso.office");
  EXPECT_EQ(DesktopTrustedUris(), "https://mail.office");  // for the programs it starts
}

TEST_F(TrustedUrisVariable, ProgramsItStartsGetTheDesktopsOwn) {
  ::unsetenv(kTrustedUrisVariable);
  TrustHostsWithDesktopTicket({"http://intranet.office/ClientLogin.aspx"}, {});
  EXPECT_EQ(DesktopTrustedUris(), "");  // unset
  // A list that holds the launcher's hosts already is left as it is.
  ::setenv(kTrustedUrisVariable, "http://intranet.office", 1);
  TrustHostsWithDesktopTicket({"http://intranet.office/ClientLogin.aspx"}, {});
  EXPECT_EQ(DesktopTrustedUris(), std::nullopt);
  EXPECT_EQ(Value(), "http://intranet.office");
}

TEST_F(TrustedUrisVariable, StaysUnsetWhenThereIsNothingToTrust) {
  // An empty value would still be a list to the engine, yet trust no https address.
  ::unsetenv(kTrustedUrisVariable);
  TrustHostsWithDesktopTicket({"file:///x"}, {});
  EXPECT_EQ(Value(), "(unset)");
  EXPECT_EQ(DesktopTrustedUris(), std::nullopt);
}

}  // namespace
}  // namespace cobalune
