// A TLS server on 127.0.0.1 with a certificate made for the test run: signed by itself, so no
// one trusts its issuer, and made expired or for another host when the case needs it. It never
// gets a request through a load, since the engine refuses every such certificate; it counts the
// handshakes a client completed, each of which it would answer with a page, to show that. Plain
// GIO rather than libsoup's server: libsoup 3.6 (Debian 13) uses a connection it has let go when
// the client refuses the certificate.
// A site that asks for a client certificate requires one in every handshake (any certificate
// will do), notes each one's subject, and answers each request with a login page; a test that
// loads it trusts its certificate for 127.0.0.1 in the engine itself (Certificate()).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GRef.h"

namespace cobalune::fixture {

struct CertificateMade {
  std::string host = "127.0.0.1";  // the name or IPv4 address the certificate is made for
  bool expired = false;            // its validity ended yesterday
  bool asks_for_client_certificate = false;
};

class TlsSite {
 public:
  // Fails the test (ADD_FAILURE) and leaves Port() 0 when the certificate or the port fails.
  explicit TlsSite(const CertificateMade& certificate);
  ~TlsSite();
  TlsSite(const TlsSite&) = delete;
  TlsSite& operator=(const TlsSite&) = delete;

  uint16_t Port() const { return port_; }
  int Served() const { return state_->served; }
  // The server's certificate.
  GTlsCertificate* Certificate() const { return certificate_.get(); }
  // The subjects of the client certificates of the handshakes completed, in order.
  const std::vector<std::string>& ClientSubjects() const { return state_->subjects; }
  // The requests answered.
  int Answered() const { return state_->answered; }

  struct State {
    int served = 0;
    int answered = 0;
    std::vector<std::string> subjects;
  };

 private:
  static gboolean OnIncoming(GSocketService* service, GSocketConnection* connection,
                             GObject* source, TlsSite* self);

  GRef<GSocketService> service_;
  GRef<GTlsCertificate> certificate_;
  uint16_t port_ = 0;
  bool asks_ = false;
  std::shared_ptr<State> state_ = std::make_shared<State>();  // outlives the site's handshakes
};

}  // namespace cobalune::fixture
