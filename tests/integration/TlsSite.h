// An HTTPS server on 127.0.0.1 with a certificate made for the test run: signed by itself, so no
// one trusts its issuer, and made expired or for another host when the case needs it. It never
// gets a request through a load, since the engine refuses every such certificate; it counts the
// requests it would answer to show that.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <string>

#include "GRef.h"

namespace cobalune::fixture {

struct CertificateMade {
  std::string host = "127.0.0.1";  // the name or IPv4 address the certificate is made for
  bool expired = false;            // its validity ended yesterday
};

class TlsSite {
 public:
  // Fails the test (ADD_FAILURE) and leaves Port() 0 when the certificate or the port fails.
  explicit TlsSite(const CertificateMade& certificate);
  ~TlsSite();
  TlsSite(const TlsSite&) = delete;
  TlsSite& operator=(const TlsSite&) = delete;

  uint16_t Port() const { return port_; }
  int Served() const { return served_; }

 private:
  GRef<SoupServer> server_;
  uint16_t port_ = 0;
  int served_ = 0;
};

}  // namespace cobalune::fixture
