#include "Authentication.h"

#include <memory>
#include <string>

#include "AuthWords.h"
#include "Log.h"

namespace cobalune {

namespace {

// The schemes that ask for a user name and a password. Client certificates have questions of
// their own; the server's trust is the engine's business.
bool AsksForPassword(WebKitAuthenticationScheme scheme) {
  switch (scheme) {
    case WEBKIT_AUTHENTICATION_SCHEME_DEFAULT:
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC:
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST:
    case WEBKIT_AUTHENTICATION_SCHEME_HTML_FORM:
    case WEBKIT_AUTHENTICATION_SCHEME_NTLM:
    case WEBKIT_AUTHENTICATION_SCHEME_NEGOTIATE:
    case WEBKIT_AUTHENTICATION_SCHEME_UNKNOWN:
      return true;
    default:
      return false;
  }
}

struct CredentialFree {
  void operator()(WebKitCredential* credential) const {
    if (credential) webkit_credential_free(credential);
  }
};
using CredentialPtr = std::unique_ptr<WebKitCredential, CredentialFree>;

AuthQuestion QuestionOf(WebKitAuthenticationRequest* request) {
  AuthQuestion question;
  question.for_proxy = webkit_authentication_request_is_for_proxy(request);
  const char* host = webkit_authentication_request_get_host(request);
  question.host = host ? host : "";
  question.port = webkit_authentication_request_get_port(request);
  const char* realm = webkit_authentication_request_get_realm(request);
  question.realm = realm ? realm : "";
  question.can_save = webkit_authentication_request_can_save_credentials(request);
  question.retry = webkit_authentication_request_is_retry(request);
  // The proposed credential is the caller's to free and may be null; the strings read from it
  // belong to it.
  if (CredentialPtr proposed{webkit_authentication_request_get_proposed_credential(request)}) {
    const char* user = webkit_credential_get_username(proposed.get());
    question.proposed_user = user ? user : "";
    // A refused password is not offered again.
    const char* password = webkit_credential_has_password(proposed.get())
                               ? webkit_credential_get_password(proposed.get())
                               : nullptr;
    if (password && !question.retry) question.proposed_password = SecretText(password);
  }
  return question;
}

// Now, and the desktop's offset from UTC, for the certificates' validity.
int64_t NowSeconds() {
  return g_get_real_time() / G_USEC_PER_SEC;
}

int64_t LocalOffsetSeconds() {
  GDateTime* now = g_date_time_new_now_local();
  const int64_t offset = g_date_time_get_utc_offset(now) / G_USEC_PER_SEC;
  g_date_time_unref(now);
  return offset;
}

std::string HostAndPort(const AuthQuestion& question) {
  return question.host + (question.port ? ":" + std::to_string(question.port) : "");
}

}  // namespace

Authentication::Authentication(WebKitWebView* view, Ask ask, Waiting waiting, GiveUp give_up)
    : view_(view),
      ask_(std::move(ask)),
      waiting_(std::move(waiting)),
      give_up_(std::move(give_up)) {
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  g_signal_connect(view_, "authenticate", G_CALLBACK(OnAuthenticate), this);
}

Authentication::~Authentication() {
  // With the view alive, both links must go: a later signal would reach a destroyed object, and
  // the weak pointer would write to its freed memory.
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  }
  if (auto request = Forget()) webkit_authentication_request_cancel(request.get());
}

void Authentication::Answer(AuthAnswer answer) {
  auto request = Forget();
  if (!request) return;
  if (!answer.confirmed) {
    if (open_kind_ == AuthKind::kPassword)
      COBALUNE_LOG_EVENT("password question cancelled by the user");
    else if (answer.refusal == LoadOutcome::kCertificateCancelled)
      COBALUNE_LOG_EVENT("certificate question cancelled by the user");
    webkit_authentication_request_cancel(request.get());
    return;
  }
  if (open_kind_ == AuthKind::kCertificate)
    return GiveCertificate(request.get(), answer.certificate);
  if (open_kind_ == AuthKind::kPin) return GivePin(request.get(), std::move(answer.password));
  answered_asker_ = open_asker_;
  answered_user_ = answer.user;
  const bool keep =
      answer.remember && webkit_authentication_request_can_save_credentials(request.get());
  CredentialPtr credential{webkit_credential_new(
      answer.user.c_str(), answer.password.c_str(),
      keep ? WEBKIT_CREDENTIAL_PERSISTENCE_PERMANENT : WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION)};
  answer.password.Wipe();
  webkit_authentication_request_authenticate(request.get(), credential.get());
}

void Authentication::Abandon() {
  if (auto request = Forget()) webkit_authentication_request_cancel(request.get());
}

GRef<WebKitAuthenticationRequest> Authentication::Forget() {
  if (request_) g_signal_handlers_disconnect_by_data(request_.get(), this);
  GRef<WebKitAuthenticationRequest> request = std::move(request_);
  // Asking() and the next Forget rely on an empty request_, whatever the move left in it.
  request_ = {};
  return request;
}

gboolean Authentication::OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                        Authentication* self) {
  const WebKitAuthenticationScheme scheme = webkit_authentication_request_get_scheme(request);
  AuthKind kind = AuthKind::kPassword;
  if (scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED)
    kind = AuthKind::kCertificate;
  else if (scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED)
    kind = AuthKind::kPin;
  else if (!AsksForPassword(scheme))
    return FALSE;
  // A newer request supersedes one still open.
  if (auto older = self->Forget()) webkit_authentication_request_cancel(older.get());
  self->request_ = GRef<WebKitAuthenticationRequest>::Ref(request);
  self->open_kind_ = kind;
  g_signal_connect(request, "cancelled", G_CALLBACK(OnCancelled), self);
  AuthQuestion question = QuestionOf(request);
  question.kind = kind;
  if (kind == AuthKind::kCertificate) {
    self->AskCertificate(question);
  } else if (kind == AuthKind::kPin) {
    if (!self->AskPin(question)) return TRUE;
  }
  if (kind != AuthKind::kPassword) {
    if (self->waiting_) self->waiting_(true);
    if (self->ask_) self->ask_(question);
    return TRUE;
  }
  self->open_asker_ = AskerOf(question);
  if (question.retry && question.proposed_user.empty() &&
      self->open_asker_ == self->answered_asker_)
    question.proposed_user = self->answered_user_;
  // Who asks, for the log; never a user name or a password.
  const std::string port = question.port ? ":" + std::to_string(question.port) : "";
  COBALUNE_LOG_EVENT("%s %s%s asks for a password%s", question.for_proxy ? "proxy" : "server",
                     question.host.c_str(), port.c_str(), question.retry ? " again" : "");
  if (self->waiting_) self->waiting_(true);
  if (self->ask_) self->ask_(question);
  return TRUE;
}

Authentication::Asker Authentication::AskerOf(const AuthQuestion& question) {
  return {question.for_proxy, question.host, question.port, question.realm};
}

void Authentication::AskCertificate(AuthQuestion& question) {
  std::vector<TokenRead> tokens = ReadTokens();
  std::vector<TokenFacts> token_facts;
  for (const TokenRead& token : tokens) token_facts.push_back(token.facts);
  std::vector<FileCertificate> file_facts;
  for (const AddedFile& file : files_) file_facts.push_back({file.file_name, file.facts, true});
  const std::vector<CertificateOffer> offers =
      OfferedCertificates(token_facts, file_facts, NowSeconds(), LocalOffsetSeconds());
  offers_.clear();
  for (const CertificateOffer& offer : offers) {
    Offer kept{offer.choice.name, offer.choice.place, "", "", "", {}};
    if (offer.from == CertificateOffer::From::kToken) {
      const TokenRead& token = tokens[offer.source];
      kept.certificate_uri = token.certificate_uris[offer.item];
      kept.token_uri = token.uri;
      kept.token_label = token.facts.label;
    } else {
      kept.certificate = GRef<GTlsCertificate>::Ref(files_[offer.source].certificate.get());
    }
    offers_.push_back(std::move(kept));
    question.certificates.push_back(offer.choice);
  }
  question.chosen = FirstUsable(question.certificates);
  COBALUNE_LOG_EVENT("server %s asks for a client certificate (%zu on offer)",
                     HostAndPort(question).c_str(), offers_.size());
}

bool Authentication::AskPin(AuthQuestion& question) {
  const GTlsPasswordFlags flags =
      webkit_authentication_request_get_certificate_pin_flags(request_.get());
  const bool retry = question.retry || (flags & G_TLS_PASSWORD_RETRY);
  const bool locked = !given_.token_uri.empty() && TokenLocked(given_.token_uri);
  const PinStep step = pin_tries_.Asked(retry, flags & G_TLS_PASSWORD_FINAL_TRY, locked);
  const std::string token = given_.token_label.empty() ? given_.place : given_.token_label;
  if (!step.ask) {
    // No PIN will do, or the user has typed enough wrong ones: the attempt ends here.
    COBALUNE_LOG_EVENT("token \"%s\" %s: the certificate is not tried again", token.c_str(),
                       step.ends == LoadOutcome::kTokenLocked
                           ? "is locked"
                           : "refused the PIN too many times in a row");
    if (give_up_) {
      give_up_(step.ends);
    } else if (auto request = Forget()) {
      webkit_authentication_request_cancel(request.get());
    }
    return false;
  }
  question.token_label = token;
  question.certificate_name = given_.name;
  question.retry = step.wrong;
  question.final_try = step.final_try;
  COBALUNE_LOG_EVENT("token \"%s\" asks for its PIN%s%s", token.c_str(), step.wrong ? " again" : "",
                     step.final_try ? " (its last try)" : "");
  return true;
}

void Authentication::GiveCertificate(WebKitAuthenticationRequest* request, int index) {
  if (index < 0 || static_cast<size_t>(index) >= offers_.size()) {
    webkit_authentication_request_cancel(request);
    return;
  }
  const Offer& offer = offers_[index];
  GRef<GTlsCertificate> certificate = offer.certificate
                                          ? GRef<GTlsCertificate>::Ref(offer.certificate.get())
                                          : TokenCertificate(offer.certificate_uri);
  const char* host = webkit_authentication_request_get_host(request);
  const unsigned port = webkit_authentication_request_get_port(request);
  if (!certificate) {
    COBALUNE_LOG_EVENT("certificate \"%s\" (%s) could not be read: none given to %s:%u",
                       offer.name.c_str(), offer.place.c_str(), host ? host : "", port);
    webkit_authentication_request_cancel(request);
    return;
  }
  given_ = {offer.name, offer.place, offer.token_uri, offer.token_label};
  pin_tries_.Chosen();
  // Who got which certificate, for support; the certificate is public, its key stays where it is.
  COBALUNE_LOG_EVENT("certificate \"%s\" (%s) offered to %s:%u", offer.name.c_str(),
                     offer.place.c_str(), host ? host : "", port);
  CredentialPtr credential{webkit_credential_new_for_certificate(
      certificate.get(), WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION)};
  webkit_authentication_request_authenticate(request, credential.get());
}

void Authentication::GivePin(WebKitAuthenticationRequest* request, SecretText pin) {
  // Not kept: the engine asks again for a new handshake only when the token wants it again.
  CredentialPtr credential{
      webkit_credential_new_for_certificate_pin(pin.c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_NONE)};
  pin.Wipe();
  webkit_authentication_request_authenticate(request, credential.get());
}

Authentication::FileAdded Authentication::AddCertificateFile(const std::string& path,
                                                             const SecretText& password) {
  FileAdded added;
  if (!request_ || open_kind_ != AuthKind::kCertificate) return added;
  FileOpened opened = OpenCertificateFile(path, password);
  added.problem = opened.problem;
  if (opened.problem != FileOpened::Problem::kNone) return added;
  std::optional<CertificateFacts> facts = FactsOf(opened.certificate.get());
  if (!facts) {
    added.problem = FileOpened::Problem::kUnreadable;
    return added;
  }
  char* base = g_path_get_basename(path.c_str());
  const std::string file_name = base;
  g_free(base);
  added.choice = ChoiceOf(*facts, "文件：" + ShownText(file_name, 60), false, NowSeconds(),
                          LocalOffsetSeconds());
  offers_.push_back({added.choice.name, added.choice.place, "", "", "",
                     GRef<GTlsCertificate>::Ref(opened.certificate.get())});
  files_.push_back({file_name, std::move(opened.certificate), *facts});
  COBALUNE_LOG_EVENT("certificate file added: \"%s\"", added.choice.name.c_str());
  return added;
}

void Authentication::OnCancelled(WebKitAuthenticationRequest*, Authentication* self) {
  // The engine gave the request up (its load failed or was replaced).
  self->Forget();
  // Called after Forget, so the owner already sees Asking() as false.
  if (self->waiting_) self->waiting_(false);
}

}  // namespace cobalune
