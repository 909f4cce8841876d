// A TLS server on 127.0.0.1 with a certificate made for the test run: signed by itself, so no
// one trusts its issuer, and made expired or for another host when the case needs it. It never
// gets a request through a load, since the engine refuses every such certificate; it counts the
// handshakes a client completed, each of which it would answer with a page, to show that. Plain
// GIO rather than libsoup's server: libsoup 3.6 (Debian 13) uses a connection it has let go when
// the client refuses the certificate.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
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
  int Served() const { return *served_; }

 private:
  static gboolean OnIncoming(GSocketService* service, GSocketConnection* connection,
                             GObject* source, TlsSite* self);

  GRef<GSocketService> service_;
  GRef<GTlsCertificate> certificate_;
  uint16_t port_ = 0;
  std::shared_ptr<int> served_ = std::make_shared<int>(0);  // outlives the site's handshakes
};

}  // namespace cobalune::fixture
