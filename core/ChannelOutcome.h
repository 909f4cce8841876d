// What became of a channel's load, as the engine layer knows it, and the line the error panel
// shows for it: the channel's own name and what failed, in plain words.
#pragma once

#include <string>
#include <string_view>

namespace cobalune {

enum class LoadOutcome {
  kShown,             // a document of the server's own (its HTTP status tells the rest)
  kNameNotResolved,   // the server's name was not found
  kCannotConnect,     // the connection was refused, reset or failed otherwise
  kNoAnswer,          // the server stayed silent or stopped sending: given up
  kInsecure,          // the secure connection failed
  kHttpError,         // a short HTTP error answer, replaced by the layer's error page
  kNotLoginPage,      // a download, or an address the launcher does not show
  kPageProcessEnded,  // the page's process ended during the load
};

// The current document's outcome.
struct DocumentOutcome {
  LoadOutcome kind = LoadOutcome::kShown;
  int http_status = 0;  // of the main resource, 0 when there was none
};

// Failures of the network itself (not of the server's answer): the launcher may try again by
// itself when the network comes back.
bool IsNetworkFailure(LoadOutcome kind);

// What failed, in plain words: "找不到服务器", "服务器错误 500", ... For a document of the
// server's own that the window judged a failure, its HTTP status decides.
std::string OutcomeText(const DocumentOutcome& outcome);

// "<channel>：<what failed>".
std::string OutcomeLine(std::string_view channel_name, const DocumentOutcome& outcome);

}  // namespace cobalune
