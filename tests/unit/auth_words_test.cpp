// What the password prompt says about who asks, with hosts and realms as a server may send them,
// and the password's own type.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "AuthQuestion.h"
#include "AuthWords.h"
#include "SecretText.h"

namespace cobalune {
namespace {

// Sets just the fields these tests vary and leaves the others at their defaults.
AuthQuestion Question(bool for_proxy, std::string host, unsigned port, std::string realm) {
  AuthQuestion question;
  question.for_proxy = for_proxy;
  question.host = std::move(host);
  question.port = port;
  question.realm = std::move(realm);
  return question;
}

TEST(AuthWords, WhoAsks) {
  const struct {
    bool for_proxy;
    const char* host;
    unsigned port;
    const char* line;
  } cases[] = {
      {false, "intranet.cobalune.com", 80, "服务器 intranet.cobalune.com 要求输入用户名和密码"},
      {false, "10.0.0.7", 8080, "服务器 10.0.0.7 要求输入用户名和密码"},
      {true, "proxy.office.lan", 3128, "代理服务器 proxy.office.lan:3128 要求输入用户名和密码"},
      {true, "::1", 8080, "代理服务器 [::1]:8080 要求输入用户名和密码"},
      {false, "evil\n.com", 80, "服务器 evil .com 要求输入用户名和密码"},
      {false, "", 80, "服务器  要求输入用户名和密码"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AskerLine(Question(c.for_proxy, c.host, c.port, "")), c.line) << c.host;
}

// An empty realm gives no line at all, not a pair of empty quotes. Each control character becomes
// one space, so "\r\n" gives two, and each undecodable byte here becomes one U+FFFD, so the three
// bytes of a surrogate give three. The override's literal is split because "fd" would otherwise
// continue the hex escape.
TEST(AuthWords, RealmIsQuotedPlainText) {
  const struct {
    const char* realm;
    const char* line;
  } cases[] = {
      {"", ""},
      {"Cobalune Intranet", "“Cobalune Intranet”"},
      {"<b>内部</b> & co", "“<b>内部</b> & co”"},  // markup stays text
      {"two\r\nlines\t", "“two  lines ”"},
      {"abc\xE2\x80\xAE"
       "fdp.exe",
       "“abc fdp.exe”"},  // a right-to-left override
      {"bad\xFF\xC0\x80", "“bad\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD”"},
      {"cut\xE5\x86", "“cut\xEF\xBF\xBD\xEF\xBF\xBD”"},            // a character cut short
      {"\xED\xA0\x80", "“\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD”"},  // a surrogate
  };
  for (const auto& c : cases)
    EXPECT_EQ(RealmLine(Question(false, "h", 80, c.realm)), c.line) << c.realm;
}

// The limit counts characters, not bytes: a limit of 2 keeps six bytes of "域名域名". Text exactly at
// the limit gets no ellipsis.
TEST(AuthWords, LongTextIsCutAtWholeCharacters) {
  EXPECT_EQ(ShownText("abcdef", 3), "abc…");
  EXPECT_EQ(ShownText("abc", 3), "abc");
  EXPECT_EQ(ShownText("域名域名", 2), "域名…");
  EXPECT_EQ(ShownText("", 0), "");
  // The realm's limit is 100 characters, and the ellipsis falls inside the quotes.
  const std::string realm = RealmLine(Question(false, "h", 80, std::string(1000, 'r')));
  EXPECT_EQ(realm, "“" + std::string(100, 'r') + "…”");
}

// Tries a short and a long text because a std::string moves them differently, copying out of its
// internal buffer or handing over its heap block.
TEST(SecretText, MovesLeaveNothingBehind) {
  for (const char* text : {"pw", "a password longer than the string's own small buffer"}) {
    SecretText first(text);
    SecretText second(std::move(first));
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second.view(), text);
    SecretText third;
    third = std::move(second);
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(third.view(), text);
    third.Wipe();
    EXPECT_TRUE(third.empty());
    EXPECT_STREQ(third.c_str(), "");
  }
  // Moving a whole answer must empty its password in the source too.
  AuthAnswer answer = AuthAnswer::Confirmed("alice", SecretText("pw"), true);
  AuthAnswer moved = std::move(answer);
  EXPECT_TRUE(answer.password.empty());
  EXPECT_EQ(moved.password.view(), "pw");
  EXPECT_TRUE(moved.confirmed);
  EXPECT_FALSE(AuthAnswer::Cancelled().confirmed);
}

}  // namespace
}  // namespace cobalune
