/*
 * Translates GLib's TLS flags through a table, so several problems can come back in one value.
 */
#include "CertificateProblems.h"

namespace cobalune {
namespace {

struct Row {
  GTlsCertificateFlags flag;
  CertificateProblems problem;
};

constexpr Row kRows[] = {
    {G_TLS_CERTIFICATE_UNKNOWN_CA, CertificateProblems::kUnknownIssuer},
    {G_TLS_CERTIFICATE_EXPIRED, CertificateProblems::kExpired},
    {G_TLS_CERTIFICATE_BAD_IDENTITY, CertificateProblems::kWrongHost},
    {G_TLS_CERTIFICATE_REVOKED, CertificateProblems::kRevoked},
};

}  // namespace

CertificateProblems CertificateProblemsOf(GTlsCertificateFlags flags) {
  CertificateProblems problems = CertificateProblems::kNone;
  // Expired and revoked together give both problems; a flag with no row adds nothing and on its
  // own leaves kNone.
  for (const Row& row : kRows)
    if (flags & row.flag) problems |= row.problem;
  return problems;
}

}  // namespace cobalune
