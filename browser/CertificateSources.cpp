#include "CertificateSources.h"

#include <gnutls/gnutls.h>
#include <gnutls/pkcs11.h>
#include <gnutls/x509.h>
#include <p11-kit/pkcs11.h>
#include <p11-kit/uri.h>
#include <string.h>

#include <cstdlib>
#include <memory>
#include <type_traits>

namespace cobalune {
namespace {

struct GnutlsFree {
  void operator()(void* data) const { gnutls_free(data); }
};
using GnutlsText = std::unique_ptr<char, GnutlsFree>;

struct CertificateFree {
  void operator()(gnutls_x509_crt_t certificate) const { gnutls_x509_crt_deinit(certificate); }
};
using Certificate = std::unique_ptr<std::remove_pointer_t<gnutls_x509_crt_t>, CertificateFree>;

struct UriFree {
  void operator()(P11KitUri* uri) const { p11_kit_uri_free(uri); }
};

// The objects of one kind a token shows, freed together.
class Objects {
 public:
  Objects(const char* token_uri, unsigned flags) {
    if (gnutls_pkcs11_obj_list_import_url4(&list_, &count_, token_uri, flags) < 0) {
      list_ = nullptr;
      count_ = 0;
    }
  }
  ~Objects() {
    for (unsigned i = 0; i < count_; ++i) gnutls_pkcs11_obj_deinit(list_[i]);
    gnutls_free(list_);
  }
  Objects(const Objects&) = delete;
  Objects& operator=(const Objects&) = delete;
  unsigned size() const { return count_; }
  gnutls_pkcs11_obj_t operator[](unsigned i) const { return list_[i]; }

 private:
  gnutls_pkcs11_obj_t* list_ = nullptr;
  unsigned count_ = 0;
};

// A text GnuTLS writes into a buffer of the caller's, asked for its size first.
template <typename Get>
std::string BufferText(Get get) {
  size_t size = 0;
  if (get(nullptr, &size) != GNUTLS_E_SHORT_MEMORY_BUFFER || size == 0) return "";
  std::string text(size, '\0');
  if (get(text.data(), &size) < 0) return "";
  text.resize(text.find('\0') == std::string::npos ? size : text.find('\0'));
  return text;
}

std::string TokenInfo(const char* uri, gnutls_pkcs11_token_info_t what) {
  return BufferText(
      [&](void* out, size_t* size) { return gnutls_pkcs11_token_get_info(uri, what, out, size); });
}

std::string ObjectId(gnutls_pkcs11_obj_t object) {
  return BufferText([&](void* out, size_t* size) {
    return gnutls_pkcs11_obj_get_info(object, GNUTLS_PKCS11_OBJ_ID_HEX, out, size);
  });
}

std::string SubjectPart(gnutls_x509_crt_t certificate, const char* oid) {
  return BufferText([&](void* out, size_t* size) {
    return gnutls_x509_crt_get_dn_by_oid(certificate, oid, 0, 0, out, size);
  });
}

std::string IssuerPart(gnutls_x509_crt_t certificate, const char* oid) {
  return BufferText([&](void* out, size_t* size) {
    return gnutls_x509_crt_get_issuer_dn_by_oid(certificate, oid, 0, 0, out, size);
  });
}

CertificateFacts FactsOfCertificate(gnutls_x509_crt_t certificate) {
  CertificateFacts facts;
  facts.subject_cn = SubjectPart(certificate, GNUTLS_OID_X520_COMMON_NAME);
  facts.subject_o = SubjectPart(certificate, GNUTLS_OID_X520_ORGANIZATION_NAME);
  facts.issuer_cn = IssuerPart(certificate, GNUTLS_OID_X520_COMMON_NAME);
  facts.issuer_o = IssuerPart(certificate, GNUTLS_OID_X520_ORGANIZATION_NAME);
  facts.not_before = gnutls_x509_crt_get_activation_time(certificate);
  facts.not_after = gnutls_x509_crt_get_expiration_time(certificate);
  unsigned authority = 0;
  facts.authority =
      gnutls_x509_crt_get_basic_constraints(certificate, nullptr, &authority, nullptr) >= 0 &&
      authority;
  return facts;
}

Certificate NewCertificate() {
  gnutls_x509_crt_t raw = nullptr;
  if (gnutls_x509_crt_init(&raw) < 0) return nullptr;
  return Certificate(raw);
}

// The URI of the private key that goes with a certificate on its token: the same token and id,
// whatever the key's label.
std::string KeyUriOf(const std::string& certificate_uri) {
  std::unique_ptr<P11KitUri, UriFree> uri(p11_kit_uri_new());
  if (!uri ||
      p11_kit_uri_parse(certificate_uri.c_str(), P11_KIT_URI_FOR_ANY, uri.get()) != P11_KIT_URI_OK)
    return "";
  CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE attribute = {CKA_CLASS, &key_class, sizeof key_class};
  if (p11_kit_uri_set_attribute(uri.get(), &attribute) != P11_KIT_URI_OK) return "";
  p11_kit_uri_clear_attribute(uri.get(), CKA_LABEL);
  char* text = nullptr;
  if (p11_kit_uri_format(uri.get(), P11_KIT_URI_FOR_ANY, &text) != P11_KIT_URI_OK) return "";
  std::string key(text);
  free(text);
  return key;
}

bool IsPkcs12(const std::string& path) {
  const auto ends_with = [&](const char* tail) {
    const size_t length = strlen(tail);
    return path.size() >= length &&
           g_ascii_strcasecmp(path.c_str() + path.size() - length, tail) == 0;
  };
  return ends_with(".p12") || ends_with(".pfx");
}

}  // namespace

std::vector<TokenRead> ReadTokens() {
  std::vector<TokenRead> tokens;
  for (unsigned seq = 0;; ++seq) {
    char* raw = nullptr;
    if (gnutls_pkcs11_token_get_url(seq, GNUTLS_PKCS11_URL_GENERIC, &raw) < 0) break;
    const GnutlsText uri(raw);
    TokenRead token;
    token.uri = uri.get();
    token.facts.label = TokenInfo(uri.get(), GNUTLS_PKCS11_TOKEN_LABEL);
    unsigned flags = 0;
    if (gnutls_pkcs11_token_get_flags(uri.get(), &flags) < 0) flags = 0;
    token.facts.trust_anchors = flags & GNUTLS_PKCS11_TOKEN_TRUSTED;
    token.facts.login_required = flags & GNUTLS_PKCS11_TOKEN_LOGIN_REQUIRED;
    token.facts.locked = flags & GNUTLS_PKCS11_TOKEN_USER_PIN_LOCKED;
    if (token.facts.trust_anchors) {
      tokens.push_back(std::move(token));
      continue;  // its anchors are many, and never offered
    }

    const Objects certificates(uri.get(), GNUTLS_PKCS11_OBJ_FLAG_CRT);
    for (unsigned i = 0; i < certificates.size(); ++i) {
      Certificate certificate = NewCertificate();
      char* object_uri = nullptr;
      if (!certificate || gnutls_x509_crt_import_pkcs11(certificate.get(), certificates[i]) < 0 ||
          gnutls_pkcs11_obj_export_url(certificates[i], GNUTLS_PKCS11_URL_GENERIC, &object_uri) < 0)
        continue;
      const GnutlsText owned_uri(object_uri);
      TokenFacts::Certificate found{ObjectId(certificates[i]),
                                    FactsOfCertificate(certificate.get())};
      unsigned object_flags = 0;
      if (gnutls_pkcs11_obj_get_flags(certificates[i], &object_flags) >= 0 &&
          (object_flags & GNUTLS_PKCS11_OBJ_FLAG_MARK_CA))
        found.facts.authority = true;
      token.facts.certificates.push_back(std::move(found));
      token.certificate_uris.push_back(owned_uri.get());
    }
    const Objects keys(uri.get(), GNUTLS_PKCS11_OBJ_FLAG_PRIVKEY);
    for (unsigned i = 0; i < keys.size(); ++i) token.facts.key_ids.push_back(ObjectId(keys[i]));
    tokens.push_back(std::move(token));
  }
  return tokens;
}

bool TokenLocked(const std::string& token_uri) {
  unsigned flags = 0;
  return gnutls_pkcs11_token_get_flags(token_uri.c_str(), &flags) >= 0 &&
         (flags & GNUTLS_PKCS11_TOKEN_USER_PIN_LOCKED);
}

GRef<GTlsCertificate> TokenCertificate(const std::string& certificate_uri) {
  const std::string key_uri = KeyUriOf(certificate_uri);
  if (key_uri.empty()) return {};
  return GRef<GTlsCertificate>::Adopt(
      g_tls_certificate_new_from_pkcs11_uris(certificate_uri.c_str(), key_uri.c_str(), nullptr));
}

std::optional<CertificateFacts> FactsOf(GTlsCertificate* tls_certificate) {
  GByteArray* der = nullptr;
  g_object_get(tls_certificate, "certificate", &der, nullptr);
  if (!der) return std::nullopt;
  Certificate certificate = NewCertificate();
  const gnutls_datum_t datum{der->data, der->len};
  const bool read =
      certificate && gnutls_x509_crt_import(certificate.get(), &datum, GNUTLS_X509_FMT_DER) >= 0;
  g_byte_array_unref(der);
  if (!read) return std::nullopt;
  return FactsOfCertificate(certificate.get());
}

FileOpened OpenCertificateFile(const std::string& path, const SecretText& password) {
  FileOpened opened;
  GError* error = nullptr;
  // GIO reads .p12 and .pfx as PKCS#12 (with their password), anything else as PEM.
  GTlsCertificate* certificate =
      IsPkcs12(path)
          ? g_tls_certificate_new_from_file_with_password(path.c_str(), password.c_str(), &error)
          : g_tls_certificate_new_from_file(path.c_str(), &error);
  if (!certificate) {
    if (g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE_PASSWORD))
      opened.problem = password.empty() ? FileOpened::Problem::kPasswordNeeded
                                        : FileOpened::Problem::kWrongPassword;
    g_clear_error(&error);
    return opened;
  }
  opened.certificate = GRef<GTlsCertificate>::Adopt(certificate);
  GByteArray* key = nullptr;
  g_object_get(certificate, "private-key", &key, nullptr);
  if (!key) {
    opened.problem = FileOpened::Problem::kNoKey;
    opened.certificate = {};
    return opened;
  }
  // The key's bytes are GIO's to keep; the copy handed here is wiped before it goes.
  explicit_bzero(key->data, key->len);
  g_byte_array_unref(key);
  opened.problem = FileOpened::Problem::kNone;
  return opened;
}

}  // namespace cobalune
