// The engine's TLS verdict on a server's certificate, in the program's own terms.
#pragma once

#include <gio/gio.h>

#include "ChannelOutcome.h"

namespace cobalune {

// The problems the error panel names; flags without words of their own (not yet valid, an
// insecure algorithm, a generic error) leave only "连接不安全".
CertificateProblems CertificateProblemsOf(GTlsCertificateFlags flags);

}  // namespace cobalune
