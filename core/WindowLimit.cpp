#include "WindowLimit.h"

#include "UrlRules.h"

namespace cobalune {

bool IsHandOffTarget(std::string_view target) {
  // Only a web address goes to the browser; a scheme that merely looks like a product host
  // ("x.cobalune.com:...") opens nothing.
  return target.starts_with("http://") && IsProductSiteUrl(target);
}

bool WindowLimit::Allow(std::string_view target, bool user_gesture) {
  if (user_gesture || IsHandOffTarget(target)) return true;
  if (unrequested_ >= kUnrequestedPerDocument) return false;
  ++unrequested_;
  return true;
}

}  // namespace cobalune
