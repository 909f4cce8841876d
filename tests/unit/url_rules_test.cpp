// The text rules that tell a product-site URL from a login channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UrlRules.h"
#include "Utils.h"

namespace cobalune {
namespace {

struct TextCase {
  std::string url;
  std::string expected;
};

// HostNames and Authorities share a row type but stay separate suites, because rows are
// instantiated per suite: one common suite would run both tables against both extractors.
class HostNames : public testing::TestWithParam<TextCase> {};

TEST_P(HostNames, Extracted) {
  EXPECT_EQ(ExtractHostName(GetParam().url), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, HostNames,
    testing::Values(TextCase{"http://app.cobalune.com/main.aspx", "app.cobalune.com"},
                    TextCase{"http://app.cobalune.com:8080/main", "app.cobalune.com"},
                    TextCase{"http://app.cobalune.com/main?x=a:b", "app.cobalune.com/main?x=a"},
                    TextCase{"https://app.cobalune.com/main", "https"},
                    TextCase{"HTTP://app.cobalune.com/main", "HTTP"},
                    TextCase{"app.cobalune.com", ""}, TextCase{"http://app.cobalune.com", ""},
                    TextCase{"app.cobalune.com/x", "app.cobalune.com"}, TextCase{"http://:80/", ""},
                    TextCase{"http:///x", ""}, TextCase{"", ""}));

class Authorities : public testing::TestWithParam<TextCase> {};

TEST_P(Authorities, Extracted) {
  EXPECT_EQ(ExtractAuthority(GetParam().url), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Authorities,
    testing::Values(TextCase{"http://host.example/ClientLogin.aspx", "host.example"},
                    TextCase{"http://host.example:8080/x", "host.example:8080"},
                    TextCase{"host.example", ""}, TextCase{"http://host.example", ""},
                    TextCase{"https://host.example/x", "https:"},
                    TextCase{"Http://host.example/x", "Http:"},
                    TextCase{"host.example/x/y", "host.example"}, TextCase{"/x", ""},
                    TextCase{"http://a/b?c=d:e", "a"}, TextCase{"", ""}));

// The comparison knows nothing of domains: shopcobalune.com passes without a dot before the
// suffix, an empty suffix fits even an empty text, and a suffix longer than the text fails.
TEST(EndsWith, ComparesTheLastBytesExactly) {
  EXPECT_TRUE(EndsWith("app.cobalune.com", "cobalune.com"));
  EXPECT_TRUE(EndsWith("shopcobalune.com", "cobalune.com"));
  EXPECT_TRUE(EndsWith("cobalune.com", "cobalune.com"));
  EXPECT_TRUE(EndsWith("anything", ""));
  EXPECT_TRUE(EndsWith("", ""));
  EXPECT_FALSE(EndsWith("app.COBALUNE.com", "cobalune.com"));
  EXPECT_FALSE(EndsWith("obalune.com", "cobalune.com"));
  EXPECT_FALSE(EndsWith("", "cobalune.com"));
  EXPECT_FALSE(EndsWith("cobalune.com.evil", "cobalune.com"));
}

struct SameTextCase {
  std::string a;
  std::string b;
  bool same;
};

class SameText : public testing::TestWithParam<SameTextCase> {};

TEST_P(SameText, FoldsOnlyAsciiLetters) {
  // Both orders are checked, since folding just one of the two arguments would pass in one order
  // and fail in the other.
  EXPECT_EQ(SameTextIgnoringCase(GetParam().a, GetParam().b), GetParam().same);
  EXPECT_EQ(SameTextIgnoringCase(GetParam().b, GetParam().a), GetParam().same);
}

// "[" and "{", like "@" and the backquote, are 0x20 apart just as "A" and "a" are, but lie right
// outside the letter ranges, so blindly flipping that bit would match them. The same goes for 0x89
// and 0xA9, the second bytes of the accented pair.
INSTANTIATE_TEST_SUITE_P(Values, SameText,
                         testing::Values(SameTextCase{"", "", true},
                                         SameTextCase{"www.Cobalune.COM", "WWW.cobalune.com", true},
                                         SameTextCase{"host:8080", "HOST:8080", true},
                                         SameTextCase{"a", "ab", false},
                                         SameTextCase{"a", "", false},
                                         SameTextCase{"[", "{", false},
                                         SameTextCase{"@", "`", false},
                                         SameTextCase{"\xc3\x89", "\xc3\xa9", false},  // É and é
                                         SameTextCase{"\xe6\xa0\x87", "\xe6\xa0\x87", true}));

// Channel and product-site tests run with the default channel list unless they say otherwise.
class ProductSite : public testing::Test {
 protected:
  std::vector<std::string> hosts_ = {"www.cobalune.com", "www.cobalune.cn", "www.cobalune.net"};
};

// Two flags, because a URL can be neither; no row sets both.
struct UrlCase {
  std::string url;
  bool channel;
  bool product_site;
};

// The parameter comes through WithParamInterface because ProductSite already derives from
// testing::Test, and TestWithParam would bring that base in a second time.
class ProductSiteRules : public ProductSite, public testing::WithParamInterface<UrlCase> {};

TEST_P(ProductSiteRules, Decide) {
  EXPECT_EQ(IsChannelHost(GetParam().url, hosts_), GetParam().channel);
  EXPECT_EQ(IsProductSiteUrl(GetParam().url, hosts_), GetParam().product_site);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ProductSiteRules,
    testing::Values(UrlCase{"http://www.cobalune.com/ClientLogin.aspx", true, false},
                    UrlCase{"http://WWW.COBALUNE.COM/other", true, false},
                    UrlCase{"http://www.cobalune.net/x", true, false},
                    UrlCase{"http://app.cobalune.com/main.aspx", false, true},
                    UrlCase{"http://app.cobalune.cn/main.aspx", false, true},
                    UrlCase{"http://app.cobalune.net/main.aspx", false, true},
                    UrlCase{"http://app.cobalune.com:8080/main", false, true},
                    UrlCase{"http://app.cobalune.com/main?x=a:b", false, false},
                    UrlCase{"https://app.cobalune.com/main", false, false},
                    UrlCase{"app.cobalune.com", false, false},
                    UrlCase{"http://www.cobalune.com:80/ClientLogin.aspx", false, true},
                    UrlCase{"http://shopcobalune.com/x", false, true},
                    UrlCase{"http://APP.COBALUNE.COM/main", false, false},
                    UrlCase{"http://cobalune.com.example.org/x", false, false},
                    UrlCase{"http://example.org/", false, false}, UrlCase{"", false, false}));

TEST_F(ProductSite, ChannelListIsSearchedWhateverItsContent) {
  // An authority-less channel item matches every URL without a slash.
  hosts_ = {"", "app.cobalune.com"};
  EXPECT_TRUE(IsChannelHost("app.cobalune.com", hosts_));
  EXPECT_TRUE(IsChannelHost("", hosts_));
  EXPECT_TRUE(IsChannelHost("http://App.Cobalune.com/main", hosts_));
  EXPECT_FALSE(IsProductSiteUrl("http://app.cobalune.com/main", hosts_));
  EXPECT_TRUE(IsProductSiteUrl("http://www.cobalune.com/main", hosts_));

  hosts_.clear();
  // An empty list matches nothing, so even the login page's address counts as product site.
  EXPECT_FALSE(IsChannelHost("http://www.cobalune.com/ClientLogin.aspx", hosts_));
  EXPECT_TRUE(IsProductSiteUrl("http://www.cobalune.com/ClientLogin.aspx", hosts_));
}

}  // namespace
}  // namespace cobalune
