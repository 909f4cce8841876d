// The office's proxy keys, Proxy and ProxyIgnoreHosts: every form they take, and the values that
// stop the start-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Errors.h"
#include "ProxyChoice.h"

namespace cobalune {
namespace {

using Mode = ProxyChoice::Mode;

TEST(ProxyChoice, EveryForm) {
  const struct {
    const char* proxy;
    const char* ignore;
    ProxyChoice expected;
  } cases[] = {
      {"", "", {}},
      {"  ", "", {}},
      {"", "intranet.example", {}},  // no proxy of the launcher's own: nothing to bypass
      {"direct", "", {Mode::kDirect, "", {}}},
      {"DIRECT", "a.example", {Mode::kDirect, "", {}}},
      {" direct ", "", {Mode::kDirect, "", {}}},
      {"http://proxy.example:3128", "", {Mode::kAddress, "http://proxy.example:3128", {}}},
      {"https://proxy.example:443", "", {Mode::kAddress, "https://proxy.example:443", {}}},
      {"socks5://10.0.0.1:1080", "", {Mode::kAddress, "socks5://10.0.0.1:1080", {}}},
      {"HTTP://Proxy.Example:8080", "", {Mode::kAddress, "http://Proxy.Example:8080", {}}},
      {"http://[::1]:3128", "", {Mode::kAddress, "http://[::1]:3128", {}}},
      {"http://[fe80::1:2]:1", "", {Mode::kAddress, "http://[fe80::1:2]:1", {}}},
      {"http://proxy_1.corp-net.example:65535",
       "",
       {Mode::kAddress, "http://proxy_1.corp-net.example:65535", {}}},
      {"http://proxy:08080", "", {Mode::kAddress, "http://proxy:8080", {}}},
      {"http://proxy:3128/", "", {Mode::kAddress, "http://proxy:3128", {}}},  // as http_proxy
      {" http://proxy:3128 ", "", {Mode::kAddress, "http://proxy:3128", {}}},
      {"http://proxy:3128",
       "localhost, 127.0.0.1 ,*.corp.example,,  ,10.0.0.0/8",
       {Mode::kAddress,
        "http://proxy:3128",
        {"localhost", "127.0.0.1", "*.corp.example", "10.0.0.0/8"}}},
      {"http://proxy:3128", " , ,", {Mode::kAddress, "http://proxy:3128", {}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseProxyChoice(c.proxy, c.ignore), c.expected)
        << "Proxy=" << c.proxy << " ProxyIgnoreHosts=" << c.ignore;
}

TEST(ProxyChoice, AnyOtherValueStopsWithAMessageNamingIt) {
  const struct {
    const char* proxy;
    const char* why;
  } cases[] = {
      {"http://proxy.example", "no port"},
      {"http://proxy.example:", "empty port"},
      {"http://proxy.example:0", "port 0"},
      {"http://proxy.example:65536", "port above 65535"},
      {"http://proxy.example:999999", "port far above"},
      {"http://proxy.example:-1", "negative port"},
      {"http://proxy.example:80a", "port with a letter"},
      {"ftp://proxy.example:21", "another scheme"},
      {"socks4://proxy.example:1080", "another SOCKS"},
      {"socks://proxy.example:1080", "SOCKS without its version"},
      {"proxy.example:3128", "no scheme"},
      {"http:/proxy.example:3128", "half a scheme"},
      {"http://user@proxy.example:3128", "a user"},
      {"http://proxy.example:3128/path", "a path"},
      {"http://proxy.example:3128//", "a path of a slash"},
      {"http://proxy.example:3128?q=1", "a query"},
      {"http://proxy.example:3128#x", "a fragment"},
      {"http://proxy example:3128", "a blank inside"},
      {"http://proxy.example: 3128", "a blank before the port"},
      {"http://:3128", "an empty host"},
      {"http://[]:3128", "an empty IPv6 address"},
      {"http://[::1:3128", "an unclosed IPv6 address"},
      {"http://[::1]", "IPv6 without a port"},
      {"http://代理.example:3128", "a host not in ASCII"},
      {"directly", "a word that is not direct"},
      {"none", "another word"},
  };
  for (const auto& c : cases) {
    try {
      ParseProxyChoice(c.proxy, "");
      ADD_FAILURE() << c.why << ": " << c.proxy << " was taken";
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.what(), "'" + std::string(c.proxy) + "' is not a valid proxy address")
          << c.why;
    }
  }
}

TEST(ProxyChoice, APasswordInTheAddressIsRefusedAndNeverShown) {
  const struct {
    const char* proxy;
    const char* shown;
  } cases[] = {
      {"http://alice:s3cret@proxy.example:3128", "'http://alice:***@proxy.example:3128'"},
      {"socks5://bob:p@ss:word@10.0.0.1:1080", "'socks5://bob:***@10.0.0.1:1080'"},
      {"http://:only-password@proxy:3128", "'http://:***@proxy:3128'"},
  };
  for (const auto& c : cases) {
    try {
      ParseProxyChoice(c.proxy, "");
      ADD_FAILURE() << c.shown << " was taken";
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.what(), std::string(c.shown) + " is not a valid proxy address");
    }
  }
}

}  // namespace
}  // namespace cobalune
