#include "WindowLimit.h"

#include "UrlRules.h"

namespace cobalune {

const std::vector<std::string> WindowLimit::kNoHosts;

bool IsHandOffTarget(std::string_view target, const std::vector<std::string>& channel_hosts) {
  // Only a web address goes to the browser; a scheme that merely looks like a product host
  // ("x.cobalune.com:...") opens nothing.
  return target.starts_with(kHttpPrefix) && IsProductSiteUrl(target, channel_hosts);
}

bool WindowLimit::Allow(std::string_view target, bool user_gesture) {
  if (user_gesture || IsHandOffTarget(target, *channel_hosts_)) return true;
  if (unrequested_ >= kUnrequestedPerDocument) return false;
  ++unrequested_;
  return true;
}

}  // namespace cobalune
