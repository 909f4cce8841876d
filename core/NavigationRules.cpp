/*
 * Sorts addresses by scheme alone, keeping no state. SchemeOf folds the scheme to lower case, and
 * the other rules compare its result with lower-case literals. An address without a scheme gives
 * an empty string, which counts as neither web nor internal.
 */
#include "NavigationRules.h"

#include "AsciiText.h"

namespace cobalune {
namespace {

constexpr std::string_view kBlankPage = "about:blank";

bool IsAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSchemeChar(char c) {
  return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Loads the page itself makes for its frames and internals; not links it follows.
bool IsInternalScheme(std::string_view scheme) {
  return scheme == "about" || scheme == "data" || scheme == "blob";
}

}  // namespace

std::string SchemeOf(std::string_view uri) {
  if (uri.empty() || !IsAsciiAlpha(uri.front())) return {};
  size_t end = 1;
  while (end < uri.size() && IsSchemeChar(uri[end])) ++end;
  if (end == uri.size() || uri[end] != ':') return {};
  std::string scheme(uri.substr(0, end));
  for (char& c : scheme) c = FoldAscii(c);
  return scheme;
}

bool IsWebScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

bool IsBlankAddress(std::string_view uri) {
  return uri.empty() || uri == kBlankPage;
}

bool TopLevelMayShow(std::string_view uri) {
  // The empty address is refused here, although IsBlankAddress accepts it.
  return IsWebScheme(SchemeOf(uri)) || uri == kBlankPage;
}

bool NavigationMayStart(std::string_view uri) {
  const std::string scheme = SchemeOf(uri);
  if (IsWebScheme(scheme)) return true;
  return scheme == "data" || scheme == "blob" || uri == kBlankPage || uri == "about:srcdoc";
}

bool HostSeesNavigation(std::string_view uri) {
  return !IsInternalScheme(SchemeOf(uri));
}

NewWindow NewWindowFor(std::string_view uri) {
  // Tested first, since about:blank would otherwise end as kNotOpened.
  if (IsBlankAddress(uri)) return NewWindow::kAwaitAddress;
  return IsWebScheme(SchemeOf(uri)) ? NewWindow::kDesktopBrowser : NewWindow::kNotOpened;
}

}  // namespace cobalune
