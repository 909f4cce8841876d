/*
 * Builds a self-contained HTML page as one string: the failure's title, its advice and, unless it
 * is blank, the address. The texts put between the fixed pieces go through HtmlEscape first, so an
 * address holding markup characters shows as plain text.
 */
#include "ErrorPage.h"

#include <glib.h>

#include <array>

#include "GRef.h"
#include "NavigationRules.h"

namespace cobalune {
namespace {

// What the page advises for each failure.
struct Advice {
  LoadFailure failure;
  std::string_view text;
};
constexpr std::array<Advice, 4> kAdvice = {{
    {LoadFailure::kNetwork, "无法连接到该网站，或网站暂时无法响应。请检查网络连接，稍后再试。"},
    {LoadFailure::kNotFound, "网站上找不到您要访问的网页。该网页可能已被删除、更名或暂时不可用。"},
    {LoadFailure::kServerError, "网站暂时无法处理此请求，请稍后再试。"},
    {LoadFailure::kCrashed, "显示网页的程序意外停止，请重新打开该网页。"},
}};

std::string_view AdviceFor(LoadFailure failure) {
  for (const Advice& entry : kAdvice)
    if (entry.failure == failure) return entry.text;
  // A failure without a row gets the first row's advice, so the network entry has to stay first.
  return kAdvice[0].text;
}

std::string HtmlEscape(std::string_view text) {
  // The length is passed because a string_view need not end in a null byte. The return copies the
  // text before GCharPtr frees it.
  GCharPtr escaped(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
  return escaped.get();
}

}  // namespace

std::string ErrorPageHtml(LoadFailure failure, std::string_view uri) {
  // Escaped once, then used for both the document title and the heading.
  const std::string title = HtmlEscape(FailureTitle(failure));
  std::string html = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>)";
  html += title;
  html += R"(</title>
<style>
  html, body { margin: 0; background: #ffffff; }
  body { font-family: "Noto Sans CJK SC", "Microsoft YaHei", sans-serif; color: #333333; }
  .box { max-width: 560px; margin: 72px auto 0; padding: 0 24px; }
  h1 { margin: 0 0 14px; font-size: 22px; font-weight: 600; color: #1f4e8c; }
  p { margin: 0 0 10px; font-size: 14px; line-height: 1.7; }
  .address { color: #888888; font-size: 12px; word-break: break-all; }
</style>
</head>
<body>
<div class="box">
<h1>)";
  html += title;
  html += "</h1>\n<p>";
  html += HtmlEscape(AdviceFor(failure));
  html += "</p>\n";
  if (!IsBlankAddress(uri)) {
    html += "<p class=\"address\">";
    html += HtmlEscape(uri);
    html += "</p>\n";
  }
  html += "</div>\n</body>\n</html>\n";
  return html;
}

}  // namespace cobalune
