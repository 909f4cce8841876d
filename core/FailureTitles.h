// The titles of the engine layer's own pages for failed loads. The login window recognises a
// failed load by its title (ErrorTitlePhrases in Main.h is built from these), so the page and
// the failover read the same words.
#pragma once

#include <array>
#include <string_view>

namespace cobalune {

inline constexpr std::string_view kCannotDisplayTitle = "无法显示该网页";
inline constexpr std::string_view kPageNotFoundTitle = "无法找到该页";

// Why a document could not be shown; each has its own error page.
enum class LoadFailure { kNetwork, kNotFound, kServerError, kCrashed };
inline constexpr std::array<LoadFailure, 4> kLoadFailures = {
    LoadFailure::kNetwork, LoadFailure::kNotFound, LoadFailure::kServerError,
    LoadFailure::kCrashed};

// The title of the error page for the failure.
constexpr std::string_view FailureTitle(LoadFailure failure) {
  return failure == LoadFailure::kNotFound ? kPageNotFoundTitle : kCannotDisplayTitle;
}

}  // namespace cobalune
