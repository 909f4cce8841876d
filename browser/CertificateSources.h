// Where the client certificates the certificate box offers come from: the desktop's tokens, read
// through GnuTLS's PKCS#11 layer from the modules registered with p11-kit (as every GnuTLS and
// NSS program on the desktop sees them), and certificate files the user picks. What the box
// makes of them is core's (ClientCertificates.h).
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "ClientCertificates.h"
#include "GRef.h"
#include "SecretText.h"

namespace cobalune {

struct TokenRead {
  TokenFacts facts;
  std::string uri;                            // the token's PKCS#11 URI
  std::vector<std::string> certificate_uris;  // one for each of facts.certificates
};

// What every token shows now, without its PIN. Slow tokens (card readers) take their time: not
// for the main loop's hottest paths, though a question of the server's can wait for it.
std::vector<TokenRead> ReadTokens();
// Whether the token's user PIN is locked now; false when it cannot be told.
bool TokenLocked(const std::string& token_uri);

// The certificate on its token with the private key of the same id, for the engine to use; null
// when GIO cannot take it.
GRef<GTlsCertificate> TokenCertificate(const std::string& certificate_uri);

// What a certificate of GIO's says of itself; nullopt when it cannot be read.
std::optional<CertificateFacts> FactsOf(GTlsCertificate* certificate);

// A certificate file opened: PEM holding the certificate and its key, or PKCS#12 (.p12, .pfx).
struct FileOpened {
  enum class Problem {
    kNone,
    kPasswordNeeded,  // a PKCS#12 file whose password was not given
    kWrongPassword,
    kNoKey,       // a certificate without its private key
    kUnreadable,  // no certificate GIO can read
  };
  Problem problem = Problem::kUnreadable;
  GRef<GTlsCertificate> certificate;  // when kNone
};
// password: for a PKCS#12 file, empty to try it without one.
FileOpened OpenCertificateFile(const std::string& path, const SecretText& password);

}  // namespace cobalune
