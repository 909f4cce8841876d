#include "ChannelOutcome.h"

#include <array>
#include <cstddef>

namespace cobalune {
namespace {

// Each kind's words, in the enum's order; empty words: the HTTP status tells.
struct KindRow {
  LoadOutcome kind;
  std::string_view words;
  bool network;
};

constexpr std::array kKinds{
    KindRow{LoadOutcome::kShown, "", false},
    KindRow{LoadOutcome::kNameNotResolved, "找不到服务器", true},
    KindRow{LoadOutcome::kCannotConnect, "无法连接服务器", true},
    KindRow{LoadOutcome::kNoAnswer, "服务器无响应", true},
    KindRow{LoadOutcome::kInsecure, "连接不安全", false},
    KindRow{LoadOutcome::kHttpError, "", false},
    KindRow{LoadOutcome::kNotLoginPage, "不是登录页面", false},
    KindRow{LoadOutcome::kPageProcessEnded, "页面无法显示", false},
    KindRow{LoadOutcome::kPageUnresponsive, "页面无响应", false},
    KindRow{LoadOutcome::kSignInCancelled, "", false},
    KindRow{LoadOutcome::kCertificateCancelled, "服务器要求证书", false},
    KindRow{LoadOutcome::kPinRefused, "服务器要求证书：PIN 已连续输错 3 次", false},
    KindRow{LoadOutcome::kTokenLocked, "服务器要求证书：证书已被锁定", false},
};

constexpr bool RowsInEnumOrder() {
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (static_cast<std::size_t>(kKinds[i].kind) != i) return false;
  return true;
}
static_assert(RowsInEnumOrder(), "one row per LoadOutcome, in the enum's order");
static_assert(kKinds.size() == static_cast<std::size_t>(LoadOutcome::kTokenLocked) + 1);

const KindRow* RowOf(LoadOutcome kind) {
  const auto index = static_cast<std::size_t>(kind);
  // A value outside the table gives null, which callers must test; a negative one becomes a huge
  // index in the cast and fails the same comparison.
  return index < kKinds.size() ? &kKinds[index] : nullptr;
}

// Statuses with words of their own; the others go by their class.
struct StatusRow {
  int status;
  std::string_view words;
};

constexpr StatusRow kStatuses[] = {
    {401, "服务器要求登录"},     {403, "拒绝访问"},   {404, "页面不存在"},
    {407, "代理服务器要求登录"}, {410, "页面不存在"},
};

constexpr int kFirstClientError = 400;
constexpr int kFirstServerError = 500;

std::string ForStatus(int status) {
  for (const StatusRow& row : kStatuses)
    if (row.status == status) return std::string(row.words) + " " + std::to_string(status);
  // Server errors are tested first because they also exceed the client limit: 503 gives "服务器错误
  // 503", while 429 falls through to "请求被拒绝 429".
  if (status >= kFirstServerError) return "服务器错误 " + std::to_string(status);
  if (status >= kFirstClientError) return "请求被拒绝 " + std::to_string(status);
  // A page that answered well and still is no login page (its title names a failure).
  return "不是登录页面";
}

struct CertificateRow {
  CertificateProblems problem;
  std::string_view words;
};

constexpr CertificateRow kCertificateWords[] = {
    {CertificateProblems::kUnknownIssuer, "证书颁发者不受信任"},
    {CertificateProblems::kExpired, "证书已过期"},
    {CertificateProblems::kWrongHost, "证书与网址不符"},
    {CertificateProblems::kRevoked, "证书已吊销"},
};

// "连接不安全：证书已过期、证书与网址不符"; the bare words when nothing is known.
std::string Insecure(std::string_view words, CertificateProblems problems) {
  std::string text(words);
  std::string_view joiner = "：";
  // Problems appear in table order, the first after "：" and later ones after "、".
  for (const CertificateRow& row : kCertificateWords) {
    if (!Has(problems, row.problem)) continue;
    text.append(joiner).append(row.words);
    joiner = "、";
  }
  return text;
}

}  // namespace

bool IsNetworkFailure(LoadOutcome kind) {
  const KindRow* row = RowOf(kind);
  return row && row->network;
}

std::string OutcomeText(const DocumentOutcome& outcome) {
  const KindRow* row = RowOf(outcome.kind);
  // A cancelled sign-in lands here too: with status 401 it reads "服务器要求登录 401".
  if (!row || row->words.empty()) return ForStatus(outcome.http_status);
  if (outcome.kind == LoadOutcome::kInsecure) return Insecure(row->words, outcome.certificate);
  return std::string(row->words);
}

std::string OutcomeLine(std::string_view channel_name, const DocumentOutcome& outcome) {
  return std::string(channel_name) + "：" + OutcomeText(outcome);
}

}  // namespace cobalune
