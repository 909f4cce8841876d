#include "Authentication.h"

#include <memory>
#include <string>

#include "Log.h"

namespace cobalune {

namespace {

// The schemes that ask for a user name and a password. Certificates and the server's trust
// are the engine's business.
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

}  // namespace

Authentication::Authentication(WebKitWebView* view, Ask ask, Waiting waiting)
    : view_(view), ask_(std::move(ask)), waiting_(std::move(waiting)) {
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  g_signal_connect(view_, "authenticate", G_CALLBACK(OnAuthenticate), this);
}

Authentication::~Authentication() {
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
    COBALUNE_LOG_EVENT("password question cancelled by the user");
    webkit_authentication_request_cancel(request.get());
    return;
  }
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
  request_ = {};
  return request;
}

gboolean Authentication::OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                        Authentication* self) {
  if (!AsksForPassword(webkit_authentication_request_get_scheme(request))) return FALSE;
  // A newer request supersedes one still open.
  if (auto older = self->Forget()) webkit_authentication_request_cancel(older.get());
  self->request_ = GRef<WebKitAuthenticationRequest>::Ref(request);
  g_signal_connect(request, "cancelled", G_CALLBACK(OnCancelled), self);
  AuthQuestion question = QuestionOf(request);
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

void Authentication::OnCancelled(WebKitAuthenticationRequest*, Authentication* self) {
  // The engine gave the request up (its load failed or was replaced).
  self->Forget();
  if (self->waiting_) self->waiting_(false);
}

}  // namespace cobalune
