#include "TlsSite.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string_view>
#include <type_traits>

#include "MockSite.h"

namespace cobalune::fixture {
namespace {

constexpr time_t kDay = 24 * 60 * 60;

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
  std::string text(reinterpret_cast<const char*>(datum.data), datum.size);
  gnutls_free(datum.data);
  return text;
}

// The certificate and its key in PEM, or "" when GnuTLS failed.
std::string MakePem(const CertificateMade& made) {
  gnutls_x509_privkey_t raw_key = nullptr;
  gnutls_x509_crt_t raw_certificate = nullptr;
  if (gnutls_x509_privkey_init(&raw_key) < 0) return "";
  Key key(raw_key);
  if (gnutls_x509_crt_init(&raw_certificate) < 0) return "";
  Certificate certificate(raw_certificate);

  const time_t now = time(nullptr);
  const unsigned char serial[] = {0x01, 0x5e, 0x1f};
  unsigned char address[4];
  const bool is_address = inet_pton(AF_INET, made.host.c_str(), address) == 1;
  gnutls_datum_t pem_certificate{}, pem_key{};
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
  return pem + Take(pem_key);
}

}  // namespace

TlsSite::TlsSite(const CertificateMade& made) {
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
  // libsoup 3.6 (Debian 13) checks a connection it has already let go when the client refuses
  // the certificate during the handshake, also after the site is gone: that critical of this
  // site's server is no fault of the program's, and the tests' G_DEBUG=fatal-criticals would end
  // the test on it. From the first site on, for the rest of the process; every other critical
  // stays fatal.
  g_test_log_set_fatal_handler(
      [](const char* domain, GLogLevelFlags level, const char* message, gpointer) -> gboolean {
        return !(domain && std::string_view(domain) == "libsoup" &&
                 (level & G_LOG_LEVEL_CRITICAL) && message &&
                 std::string_view(message).starts_with("soup_server_connection_disconnect:"));
      },
      nullptr);
  server_ = GRef<SoupServer>::Adopt(soup_server_new("tls-certificate", certificate.get(), nullptr));
  soup_server_add_handler(
      server_.get(), nullptr,
      [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer count) {
        ++*static_cast<int*>(count);
        soup_server_message_set_status(message, 200, nullptr);
        const char page[] = "<title>Secret</title>";
        soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, page,
                                         sizeof(page) - 1);
      },
      &served_, nullptr);
  if (!soup_server_listen_local(server_.get(), 0,
                                static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_HTTPS |
                                                                     SOUP_SERVER_LISTEN_IPV4_ONLY),
                                &error)) {
    ADD_FAILURE() << "No port for the TLS site: " << error->message;
    g_error_free(error);
    return;
  }
  port_ = ListeningPort(server_.get());
}

TlsSite::~TlsSite() {
  if (server_) soup_server_disconnect(server_.get());
}

}  // namespace cobalune::fixture
