#include "WindowLimit.h"

#include "HandOff.h"

namespace cobalune {

const std::vector<std::string> WindowLimit::kNoHosts;

bool IsProductWindow(std::string_view target, const std::vector<std::string>& channel_hosts) {
  // The hand-off's text rule alone lets look-alikes through ("http://ads.example.org/?u=
  // evilcobalune.com:1"); the real host must be the product's too.
  return IsHandOffTarget(target, channel_hosts) && IsOnProductDomain(target);
}

bool WindowLimit::Allow(std::string_view target, bool user_gesture) {
  if (user_gesture || IsProductWindow(target, *channel_hosts_)) return true;
  if (unrequested_ >= kUnrequestedPerDocument) return false;
  ++unrequested_;
  return true;
}

}  // namespace cobalune
