#include "ChannelOutcome.h"

namespace cobalune {
namespace {

constexpr int kFirstServerError = 500;
constexpr int kFirstClientError = 400;

std::string ForStatus(int status) {
  if (status >= kFirstServerError) return "服务器错误 " + std::to_string(status);
  if (status >= kFirstClientError) return "页面不存在 " + std::to_string(status);
  // A page that answered well and still is no login page (its title names a failure).
  return "不是登录页面";
}

}  // namespace

bool IsNetworkFailure(LoadOutcome kind) {
  switch (kind) {
    case LoadOutcome::kNameNotResolved:
    case LoadOutcome::kCannotConnect:
    case LoadOutcome::kNoAnswer:
      return true;
    case LoadOutcome::kShown:
    case LoadOutcome::kInsecure:
    case LoadOutcome::kHttpError:
    case LoadOutcome::kNotLoginPage:
    case LoadOutcome::kPageProcessEnded:
      return false;
  }
  return false;
}

std::string OutcomeText(const DocumentOutcome& outcome) {
  switch (outcome.kind) {
    case LoadOutcome::kNameNotResolved:
      return "找不到服务器";
    case LoadOutcome::kCannotConnect:
      return "无法连接服务器";
    case LoadOutcome::kNoAnswer:
      return "服务器无响应";
    case LoadOutcome::kInsecure:
      return "连接不安全";
    case LoadOutcome::kNotLoginPage:
      return "不是登录页面";
    case LoadOutcome::kPageProcessEnded:
      return "页面无法显示";
    case LoadOutcome::kShown:
    case LoadOutcome::kHttpError:
      return ForStatus(outcome.http_status);
  }
  return ForStatus(outcome.http_status);
}

std::string OutcomeLine(std::string_view channel_name, const DocumentOutcome& outcome) {
  return std::string(channel_name) + "：" + OutcomeText(outcome);
}

}  // namespace cobalune
