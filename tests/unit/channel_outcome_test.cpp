// The words for each channel's outcome, in the error panel's lines and the log: one row per
// kind of outcome, per status with words of its own, and per certificate problem.
#include <gtest/gtest.h>

#include "ChannelOutcome.h"

namespace cobalune {
namespace {

using CP = CertificateProblems;

TEST(ChannelOutcome, PlainWordsForEachFailure) {
  const struct {
    DocumentOutcome outcome;
    const char* line;
    bool network;
  } cases[] = {
      {{LoadOutcome::kNameNotResolved, 0}, "默认通道：找不到服务器", true},
      {{LoadOutcome::kCannotConnect, 0}, "默认通道：无法连接服务器", true},
      {{LoadOutcome::kNoAnswer, 0}, "默认通道：服务器无响应", true},
      {{LoadOutcome::kNoAnswer, 200}, "默认通道：服务器无响应", true},  // stalled
      {{LoadOutcome::kNotLoginPage, 200}, "默认通道：不是登录页面", false},
      {{LoadOutcome::kPageProcessEnded, 0}, "默认通道：页面无法显示", false},
      {{LoadOutcome::kPageUnresponsive, 0}, "默认通道：页面无响应", false},
      {{LoadOutcome::kPageUnresponsive, 200}, "默认通道：页面无响应", false},
      // Short error answers and the server's own pages alike go by their status.
      {{LoadOutcome::kHttpError, 500}, "默认通道：服务器错误 500", false},
      {{LoadOutcome::kHttpError, 503}, "默认通道：服务器错误 503", false},
      {{LoadOutcome::kShown, 500}, "默认通道：服务器错误 500", false},
      {{LoadOutcome::kHttpError, 401}, "默认通道：服务器要求登录 401", false},
      {{LoadOutcome::kHttpError, 403}, "默认通道：拒绝访问 403", false},
      {{LoadOutcome::kHttpError, 404}, "默认通道：页面不存在 404", false},
      {{LoadOutcome::kShown, 407}, "默认通道：代理服务器要求登录 407", false},
      {{LoadOutcome::kShown, 410}, "默认通道：页面不存在 410", false},
      {{LoadOutcome::kHttpError, 400}, "默认通道：请求被拒绝 400", false},
      {{LoadOutcome::kHttpError, 405}, "默认通道：请求被拒绝 405", false},
      {{LoadOutcome::kShown, 451}, "默认通道：请求被拒绝 451", false},
      {{LoadOutcome::kHttpError, 499}, "默认通道：请求被拒绝 499", false},
      {{LoadOutcome::kShown, 200}, "默认通道：不是登录页面", false},
      // A cancelled password prompt: the words of the answer that asked.
      {{LoadOutcome::kSignInCancelled, 401}, "默认通道：服务器要求登录 401", false},
      {{LoadOutcome::kSignInCancelled, 407}, "默认通道：代理服务器要求登录 407", false},
      // A server that asked for a client certificate and got none, whatever the status.
      {{LoadOutcome::kCertificateCancelled, 0}, "默认通道：服务器要求证书", false},
      {{LoadOutcome::kPinRefused, 0}, "默认通道：服务器要求证书：PIN 已连续输错 3 次", false},
      {{LoadOutcome::kTokenLocked, 0}, "默认通道：服务器要求证书：证书已被锁定", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutcomeLine("默认通道", c.outcome), c.line);
    EXPECT_EQ(IsNetworkFailure(c.outcome.kind), c.network) << c.line;
  }
}

TEST(ChannelOutcome, AnInsecureConnectionSaysWhatWasWrongWithTheCertificate) {
  const struct {
    CP problems;
    const char* text;
  } cases[] = {
      {CP::kNone, "连接不安全"},
      {CP::kUnknownIssuer, "连接不安全：证书颁发者不受信任"},
      {CP::kExpired, "连接不安全：证书已过期"},
      {CP::kWrongHost, "连接不安全：证书与网址不符"},
      {CP::kRevoked, "连接不安全：证书已吊销"},
      {CP::kExpired | CP::kWrongHost, "连接不安全：证书已过期、证书与网址不符"},
      {CP::kRevoked | CP::kUnknownIssuer, "连接不安全：证书颁发者不受信任、证书已吊销"},
      {CP::kUnknownIssuer | CP::kExpired | CP::kWrongHost | CP::kRevoked,
       "连接不安全：证书颁发者不受信任、证书已过期、证书与网址不符、证书已吊销"},
  };
  for (const auto& c : cases) {
    const DocumentOutcome outcome{LoadOutcome::kInsecure, 0, c.problems};
    EXPECT_EQ(OutcomeText(outcome), c.text);
    EXPECT_FALSE(IsNetworkFailure(outcome.kind));
  }
  // The problems belong to a failed secure connection only.
  EXPECT_EQ(OutcomeText({LoadOutcome::kHttpError, 500, CP::kExpired}), "服务器错误 500");
}

TEST(ChannelOutcome, AnUnknownKindFallsBackOnItsStatus) {
  // Bad data (a kind from a newer writer, say) never reads out of the table.
  EXPECT_EQ(OutcomeText({static_cast<LoadOutcome>(99), 503}), "服务器错误 503");
  EXPECT_FALSE(IsNetworkFailure(static_cast<LoadOutcome>(-1)));
}

}  // namespace
}  // namespace cobalune
