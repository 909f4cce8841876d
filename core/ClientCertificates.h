// Certificates a server asks the user for (TLS client authentication): which of those on the
// desktop's tokens (smart cards, USB keys: PKCS#11) and in the files the user added are offered,
// how the box names each, which one is chosen at first, and what the PIN box does each time the
// engine asks for a token's PIN. Free of GTK and of GnuTLS: the engine layer reads tokens and
// files into these facts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "AuthQuestion.h"
#include "ChannelOutcome.h"

namespace cobalune {

// What a certificate says of itself, read by the engine layer; the texts are untrusted.
struct CertificateFacts {
  std::string subject_cn;  // the subject's common name, possibly empty
  std::string subject_o;   // its organization, possibly empty
  std::string issuer_cn;
  std::string issuer_o;
  int64_t not_before = 0;  // seconds since 1970, UTC
  int64_t not_after = 0;
  bool authority = false;  // a certification authority's own certificate
};

// What a token shows before its PIN is given.
struct TokenFacts {
  struct Certificate {
    std::string id;  // its PKCS#11 id, which its key shares
    CertificateFacts facts;
  };
  std::string label;
  // A slot of trust anchors (p11-kit's trust module, the system's certificate store): never a
  // certificate of the user's.
  bool trust_anchors = false;
  // Its private objects show only after the PIN, so its keys cannot be seen before.
  bool login_required = false;
  bool locked = false;  // its user PIN is locked: no PIN will do
  std::vector<Certificate> certificates;
  std::vector<std::string> key_ids;  // the private keys it shows
};

// A certificate file the user added: PEM, or PKCS#12 opened with its password.
struct FileCertificate {
  std::string file_name;  // shown as where the certificate comes from
  CertificateFacts facts;
  bool has_key = false;  // the file holds the certificate's private key too
};

// One certificate offered and where it is.
struct CertificateOffer {
  enum class From { kToken, kFile };
  From from = From::kToken;
  size_t source = 0;  // the token's index, or the file's
  size_t item = 0;    // the certificate's index on its token
  CertificateChoice choice;
};

// The certificates offered, tokens first in their order, then the files in the order added:
// each with a private key to go with it. On a token that is a certificate whose key it shows
// (the same id); where the token hides its keys until the PIN, any certificate of its own that is
// no authority's, since its key cannot be seen before. Trust anchors are never offered. now:
// seconds since 1970 (UTC); utc_offset: the desktop's local offset, for the dates shown.
std::vector<CertificateOffer> OfferedCertificates(const std::vector<TokenFacts>& tokens,
                                                  const std::vector<FileCertificate>& files,
                                                  int64_t now, int64_t utc_offset);

// How the box shows one certificate.
CertificateChoice ChoiceOf(const CertificateFacts& facts, const std::string& place, bool locked,
                           int64_t now, int64_t utc_offset);
// The certificate's name: its common name with its organization, "张三（星河贸易）"; the
// organization alone, or "未命名证书", when it has no common name.
std::string CertificateName(const CertificateFacts& facts);
// "2025-01-31" in the local time of the offset.
std::string ShownDate(int64_t seconds, int64_t utc_offset);

// The certificate the box chooses at first: the first that may be used now (not expired, valid
// already, its token not locked); -1 when none may.
int FirstUsable(const std::vector<CertificateChoice>& choices);

// How many PINs in a row a token may refuse before the launcher stops asking.
inline constexpr int kPinRefusalsAllowed = 3;

// What the PIN box does when the engine asks for the PIN.
struct PinStep {
  bool ask = true;     // false: the attempt ends, the channel fails with `ends`
  bool wrong = false;  // "PIN 不正确": the engine refused the last PIN given
  bool final_try = false;  // "最后一次尝试，再输错此证书将被锁定", before the user types
  LoadOutcome ends = LoadOutcome::kPinRefused;
};

// The engine's PIN questions for one chosen certificate. A PIN is never given twice by itself:
// each question waits for the user, who types it afresh.
class PinTries {
 public:
  // A certificate was chosen (again): its PIN has not been refused yet.
  void Chosen() { refusals_ = 0; }
  // The engine asks for the PIN. retry: it refused the one given last (else the count of
  // refusals in a row starts again); final_try: the token has one try left; locked: the token's
  // PIN is locked.
  PinStep Asked(bool retry, bool final_try, bool locked);
  int Refusals() const { return refusals_; }

 private:
  int refusals_ = 0;
};

}  // namespace cobalune
