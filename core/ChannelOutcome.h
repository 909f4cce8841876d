// What became of a channel's load, as the engine layer knows it, and the line the error panel
// shows for it: the channel's own name and what failed, in plain words.
#pragma once

#include <string>
#include <string_view>

namespace cobalune {

enum class LoadOutcome {
  kShown,                 // a document of the server's own (its HTTP status tells the rest)
  kNameNotResolved,       // the server's name was not found
  kCannotConnect,         // the connection was refused, reset or failed otherwise
  kNoAnswer,              // the server stayed silent or stopped sending: given up
  kInsecure,              // the secure connection failed (DocumentOutcome::certificate says why)
  kHttpError,             // a short HTTP error answer, replaced by the layer's error page
  kNotLoginPage,          // a download, or an address the launcher does not show
  kPageProcessEnded,      // the page's process ended during the load
  kPageUnresponsive,      // the page's process stopped answering and was ended
  kSignInCancelled,       // the user cancelled the password prompt of a 401 or 407 answer
  kCertificateCancelled,  // the server asked for a client certificate and got none
  kPinRefused,            // the token refused its PIN too many times in a row
  kTokenLocked,           // the token holding the certificate is locked
};

// What was wrong with a server's certificate, as a set of flags; kNone when nothing is known.
enum class CertificateProblems : unsigned {
  kNone = 0,
  kUnknownIssuer = 1u << 0,
  kExpired = 1u << 1,
  kWrongHost = 1u << 2,
  kRevoked = 1u << 3,
};

constexpr CertificateProblems operator|(CertificateProblems a, CertificateProblems b) {
  return static_cast<CertificateProblems>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr CertificateProblems& operator|=(CertificateProblems& a, CertificateProblems b) {
  return a = a | b;
}
// Whether every flag of `problem` is in `set`.
constexpr bool Has(CertificateProblems set, CertificateProblems problem) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(problem)) ==
         static_cast<unsigned>(problem);
}

// The current document's outcome.
struct DocumentOutcome {
  LoadOutcome kind = LoadOutcome::kShown;
  int http_status = 0;  // of the main resource, 0 when there was none
  CertificateProblems certificate = CertificateProblems::kNone;  // for kInsecure
};

// Failures of the network itself (not of the server's answer): the launcher may try again by
// itself when the network comes back.
bool IsNetworkFailure(LoadOutcome kind);

// What failed, in plain words: "找不到服务器", "服务器错误 500", "连接不安全：证书已过期", ... For
// a document of the server's own that the window judged a failure, and for a cancelled password
// prompt, its HTTP status decides.
std::string OutcomeText(const DocumentOutcome& outcome);

// "<channel>：<what failed>".
std::string OutcomeLine(std::string_view channel_name, const DocumentOutcome& outcome);

}  // namespace cobalune
