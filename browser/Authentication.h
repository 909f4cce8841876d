// The engine's side of the questions a server or a proxy asks: a password (401, 407), a client
// certificate (the server's TLS handshake asks for one), and the PIN of the token holding the
// certificate chosen. Each of the view's authentication requests becomes an AuthQuestion for the
// owner to ask the user, and the user's AuthAnswer goes back to the engine. One request at a
// time: the engine asks again, with the retry flag, when the credentials or the PIN are refused,
// and a PIN is never given again without the user typing it.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <vector>

#include "AuthQuestion.h"
#include "CertificateSources.h"
#include "ClientCertificates.h"
#include "GRef.h"

namespace cobalune {

class Authentication {
 public:
  // Show the question to the user (the owner answers with Answer()). A question still open is
  // replaced: a newer request supersedes it.
  using Ask = std::function<void(const AuthQuestion& question)>;
  // true: a load now waits for the user, so its silence is not the server's. false: it waits no
  // more because the engine cancelled the request (the owner takes its prompt away); not called
  // after Answer() or Abandon(), nor from the destructor.
  using Waiting = std::function<void(bool waiting)>;

  // The launcher ends a certificate's attempt by itself (the token refused too many PINs, or is
  // locked): the owner ends the open request's load as for a question the user cancelled, with
  // why, and gives the request its answer (Answer(AuthAnswer::GivenUp(why))).
  using GiveUp = std::function<void(LoadOutcome why)>;

  // Watches the view's authentication requests from now on. The view must outlive this object
  // or be destroyed first; either way works.
  Authentication(WebKitWebView* view, Ask ask, Waiting waiting, GiveUp give_up = {});
  // Cancels a request still open, so the engine is not left waiting.
  ~Authentication();
  Authentication(const Authentication&) = delete;
  Authentication& operator=(const Authentication&) = delete;

  // The user's answer to the open request: credentials, kept by the engine in the desktop's
  // keyring when remember is asked and the request allowed it, or cancel. Without an open
  // request, nothing happens.
  void Answer(AuthAnswer answer);
  // The load of the open request ended otherwise: the request is cancelled and forgotten.
  void Abandon();
  // A request is open, waiting for Answer().
  bool Asking() const { return static_cast<bool>(request_); }

  // A certificate file the user adds to the open certificate question: kept for the questions
  // after it too (for the program's run, never written down). On kNone, choice is how the box
  // lists it, after the question's certificates and those added before.
  struct FileAdded {
    FileOpened::Problem problem = FileOpened::Problem::kUnreadable;
    CertificateChoice choice;
  };
  FileAdded AddCertificateFile(const std::string& path, const SecretText& password);

 private:
  static gboolean OnAuthenticate(WebKitWebView* view, WebKitAuthenticationRequest* request,
                                 Authentication* self);
  static void OnCancelled(WebKitAuthenticationRequest* request, Authentication* self);
  // Drops the open request without answering it; returns it.
  GRef<WebKitAuthenticationRequest> Forget();

  // Who asked, as a question names it: the proxy or the server, its host, port and realm.
  struct Asker {
    bool for_proxy = false;
    std::string host;
    unsigned port = 0;
    std::string realm;
    bool operator==(const Asker&) const = default;
  };
  static Asker AskerOf(const AuthQuestion& question);

  // A certificate offered in the open question: on a token, or from a file.
  struct Offer {
    std::string name;  // as the box names it
    std::string place;
    std::string certificate_uri;  // on a token
    std::string token_uri;
    std::string token_label;
    GRef<GTlsCertificate> certificate;  // from a file
  };
  struct AddedFile {
    std::string file_name;
    GRef<GTlsCertificate> certificate;
    CertificateFacts facts;
  };
  // The questions of each scheme, from the open request.
  void AskCertificate(AuthQuestion& question);
  bool AskPin(AuthQuestion& question);  // false: the attempt ended, nothing to ask
  void GiveCertificate(WebKitAuthenticationRequest* request, int index);
  void GivePin(WebKitAuthenticationRequest* request, SecretText pin);

  WebKitWebView* view_ = nullptr;  // a weak pointer: null once the view is gone
  // The user name given to the last request answered, and who asked: the engine proposes none
  // when it asks again after a wrong password, and the user is not to type it twice.
  Asker answered_asker_;
  std::string answered_user_;
  Asker open_asker_;  // of the open request
  AuthKind open_kind_ = AuthKind::kPassword;
  Ask ask_;
  Waiting waiting_;
  GiveUp give_up_;
  GRef<WebKitAuthenticationRequest> request_;
  // The certificates of the open certificate question, in the box's order; the files the user
  // added; the certificate given last and its PIN's tries.
  std::vector<Offer> offers_;
  std::vector<AddedFile> files_;
  struct Given {
    std::string name;
    std::string place;
    std::string token_uri;
    std::string token_label;
  };
  Given given_;
  PinTries pin_tries_;
};

}  // namespace cobalune
