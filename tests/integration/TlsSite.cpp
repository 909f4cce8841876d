#include "TlsSite.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <type_traits>

namespace cobalune::fixture {
namespace {

constexpr time_t kDay = 24 * 60 * 60;

// GnuTLS handles are pointers to opaque structs, so a unique_ptr with such a deleter frees them on
// every early return of MakePem.
struct KeyFree {
  void operator()(gnutls_x509_privkey_t key) const { gnutls_x509_privkey_deinit(key); }
};
struct CertificateFree {
  void operator()(gnutls_x509_crt_t certificate) const { gnutls_x509_crt_deinit(certificate); }
};
using Key = std::unique_ptr<std::remove_pointer_t<gnutls_x509_privkey_t>, KeyFree>;
using Certificate = std::unique_ptr<std::remove_pointer_t<gnutls_x509_crt_t>, CertificateFree>;

// The PEM text of an exported datum, which GnuTLS allocated.
std::string Take(gnutls_datum_t datum) {
  // The datum carries its own length, so the text is copied by size and not up to a terminator.
  std::string text(reinterpret_cast<const char*>(datum.data), datum.size);
  gnutls_free(datum.data);
  return text;
}

// The certificate and its key in PEM, or "" when GnuTLS failed.
std::string MakePem(const CertificateMade& made) {
  gnutls_x509_privkey_t raw_key = nullptr;
  gnutls_x509_crt_t raw_certificate = nullptr;
  // GnuTLS reports errors as negative numbers. The handle gets its owner only after init has
  // succeeded, so a failed init leaves nothing to free.
  if (gnutls_x509_privkey_init(&raw_key) < 0) return "";
  Key key(raw_key);
  if (gnutls_x509_crt_init(&raw_certificate) < 0) return "";
  Certificate certificate(raw_certificate);

  const time_t now = time(nullptr);
  const unsigned char serial[] = {0x01, 0x5e, 0x1f};
  unsigned char address[4];
  const bool is_address = inet_pton(AF_INET, made.host.c_str(), address) == 1;
  gnutls_datum_t pem_certificate{}, pem_key{};
  // The chain stops at the first failure. Signing comes after all fields and the key are set,
  // because the signature covers them; the certificate is passed as its own issuer, which makes it
  // self-signed. An expired one was valid from three days ago until yesterday, any other from
  // yesterday until 30 days ahead.
  const bool made_it =
      gnutls_x509_privkey_generate(key.get(), GNUTLS_PK_ECDSA,
                                   GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0) == 0 &&
      gnutls_x509_crt_set_version(certificate.get(), 3) == 0 &&
      gnutls_x509_crt_set_serial(certificate.get(), serial, sizeof serial) == 0 &&
      gnutls_x509_crt_set_activation_time(certificate.get(),
                                          now - (made.expired ? 3 * kDay : kDay)) == 0 &&
      gnutls_x509_crt_set_expiration_time(certificate.get(),
                                          made.expired ? now - kDay : now + 30 * kDay) == 0 &&
      gnutls_x509_crt_set_dn_by_oid(certificate.get(), GNUTLS_OID_X520_COMMON_NAME, 0,
                                    made.host.data(), made.host.size()) == 0 &&
      (is_address ? gnutls_x509_crt_set_subject_alt_name(certificate.get(), GNUTLS_SAN_IPADDRESS,
                                                         address, sizeof address, GNUTLS_FSAN_SET)
                  : gnutls_x509_crt_set_subject_alt_name(certificate.get(), GNUTLS_SAN_DNSNAME,
                                                         made.host.data(), made.host.size(),
                                                         GNUTLS_FSAN_SET)) == 0 &&
      gnutls_x509_crt_set_key(certificate.get(), key.get()) == 0 &&
      gnutls_x509_crt_sign2(certificate.get(), certificate.get(), key.get(), GNUTLS_DIG_SHA256,
                            0) == 0 &&
      gnutls_x509_crt_export2(certificate.get(), GNUTLS_X509_FMT_PEM, &pem_certificate) == 0;
  if (!made_it) return "";
  std::string pem = Take(pem_certificate);
  if (gnutls_x509_privkey_export2_pkcs8(key.get(), GNUTLS_X509_FMT_PEM, nullptr, GNUTLS_PKCS_PLAIN,
                                        &pem_key) != 0)
    return "";
  // Both blocks go into one text because GIO reads the certificate and its private key from the
  // same PEM, and a TLS server needs the key.
  return pem + Take(pem_key);
}

// One connection of a site that asks for client certificates: its request's head is read,
// then the login page goes back and the connection closes.
struct Exchange {
  GIOStream* stream;  // owned
  std::shared_ptr<TlsSite::State> state;
  std::string head;
  char buffer[4096];
};

void Close(std::unique_ptr<Exchange> exchange) {
  g_io_stream_close(exchange->stream, nullptr, nullptr);
  g_object_unref(exchange->stream);
}

void ReadRequest(std::unique_ptr<Exchange> exchange) {
  Exchange* raw = exchange.release();
  g_input_stream_read_async(
      g_io_stream_get_input_stream(raw->stream), raw->buffer, sizeof raw->buffer,
      G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Exchange> exchange(static_cast<Exchange*>(data));
        const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
        if (got <= 0) return Close(std::move(exchange));
        exchange->head.append(exchange->buffer, got);
        if (exchange->head.find("\r\n\r\n") == std::string::npos)
          return ReadRequest(std::move(exchange));
        const std::string body = "<!DOCTYPE html><title>Cobalune 登录</title><p>signed in</p>";
        const std::string page =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        if (g_output_stream_write_all(g_io_stream_get_output_stream(exchange->stream), page.data(),
                                      page.size(), nullptr, nullptr, nullptr))
          ++exchange->state->answered;
        Close(std::move(exchange));
      },
      raw);
}

}  // namespace

TlsSite::TlsSite(const CertificateMade& made) : asks_(made.asks_for_client_certificate) {
  const std::string pem = MakePem(made);
  if (pem.empty()) {
    ADD_FAILURE() << "GnuTLS could not make a certificate for " << made.host;
    return;
  }
  GError* error = nullptr;
  auto certificate =
      GRef<GTlsCertificate>::Adopt(g_tls_certificate_new_from_pem(pem.c_str(), -1, &error));
  if (!certificate) {
    ADD_FAILURE() << "GIO took no certificate: " << error->message;
    g_error_free(error);
    return;
  }
  certificate_ = std::move(certificate);
  service_ = GRef<GSocketService>::Adopt(g_socket_service_new());
  auto loopback = GRef<GInetAddress>::Adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  auto address = GRef<GSocketAddress>::Adopt(g_inet_socket_address_new(loopback.get(), 0));
  GSocketAddress* bound = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), address.get(),
                                     G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &bound,
                                     &error)) {
    ADD_FAILURE() << "No port for the TLS site: " << error->message;
    g_error_free(error);
    return;
  }
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_signal_connect(service_.get(), "incoming", G_CALLBACK(OnIncoming), this);
  g_socket_service_start(service_.get());
}

gboolean TlsSite::OnIncoming(GSocketService*, GSocketConnection* connection, GObject*,
                             TlsSite* self) {
  GError* error = nullptr;
  GIOStream* tls =
      g_tls_server_connection_new(G_IO_STREAM(connection), self->certificate_.get(), &error);
  if (!tls) {
    g_error_free(error);
    return TRUE;  // the connection closes with its last reference
  }
  if (self->asks_) {
    g_object_set(tls, "authentication-mode", G_TLS_AUTHENTICATION_REQUIRED, nullptr);
    // Any certificate will do: the test's token certificate is signed by itself.
    g_signal_connect(tls, "accept-certificate",
                     G_CALLBACK(+[](GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags,
                                    gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    g_object_set_data(G_OBJECT(tls), "cobalune-asks", GINT_TO_POINTER(1));
  }
  // The handshake holds the connection and the count until it ends, the site or not.
  auto* served = new std::shared_ptr<State>(self->state_);
  g_object_set_data_full(G_OBJECT(tls), "cobalune-tcp", g_object_ref(connection), g_object_unref);
  g_tls_connection_handshake_async(
      G_TLS_CONNECTION(tls), G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(data));
        GIOStream* stream = G_IO_STREAM(source);
        if (g_tls_connection_handshake_finish(G_TLS_CONNECTION(stream), result, nullptr)) {
          // A client that took the certificate: it would get the page.
          ++(*state)->served;
          if (g_object_get_data(G_OBJECT(stream), "cobalune-asks")) {
            GTlsCertificate* peer = g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(stream));
            char* subject = peer ? g_tls_certificate_get_subject_name(peer) : nullptr;
            (*state)->subjects.push_back(subject ? subject : "");
            g_free(subject);
            return ReadRequest(std::unique_ptr<Exchange>(new Exchange{stream, *state, "", {}}));
          }
          const char page[] =
              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 21\r\n"
              "Connection: close\r\n\r\n<title>Secret</title>";
          g_output_stream_write_all(g_io_stream_get_output_stream(stream), page, sizeof(page) - 1,
                                    nullptr, nullptr, nullptr);
        }
        g_io_stream_close(stream, nullptr, nullptr);
        g_object_unref(stream);
      },
      served);
  return TRUE;
}

TlsSite::~TlsSite() {
  if (!service_) return;
  g_socket_service_stop(service_.get());
  g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
  g_signal_handlers_disconnect_by_data(service_.get(), this);
}

}  // namespace cobalune::fixture
