// The engine layer's own page for a failed load: a title the login window recognises (the
// failure titles), a word of advice and the failed address.
#pragma once

#include <string>
#include <string_view>

#include "FailureTitles.h"

namespace cobalune {

// The page's HTML for the failure at uri (no address line for a blank one).
std::string ErrorPageHtml(LoadFailure failure, std::string_view uri);

}  // namespace cobalune
