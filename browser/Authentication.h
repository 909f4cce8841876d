// The engine's side of password questions: a server's (401) or a proxy's (407) authentication
// request on a web view becomes an AuthQuestion for the owner to ask the user, and the user's
// AuthAnswer goes back to the engine. One request at a time: the engine asks again, with the
// retry flag, when the credentials are refused.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "AuthQuestion.h"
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

  // Watches the view's authentication requests from now on. The view must outlive this object
  // or be destroyed first; either way works.
  Authentication(WebKitWebView* view, Ask ask, Waiting waiting);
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

  WebKitWebView* view_ = nullptr;  // a weak pointer: null once the view is gone
  // The user name given to the last request answered, and who asked: the engine proposes none
  // when it asks again after a wrong password, and the user is not to type it twice.
  Asker answered_asker_;
  std::string answered_user_;
  Asker open_asker_;  // of the open request
  Ask ask_;
  Waiting waiting_;
  GRef<WebKitAuthenticationRequest> request_;
};

}  // namespace cobalune
