// A password question of a server or a proxy, as the engine layer hands it to the window that
// asks the user, and the user's answer. Both are moved, never copied, so a password lives in as
// few places as possible.
#pragma once

#include <string>

#include "SecretText.h"

namespace cobalune {

struct AuthQuestion {
  bool for_proxy = false;     // the proxy asks (407), else the server (401)
  std::string host;           // as the engine names it; untrusted
  unsigned port = 0;          // 0 when the address names none (the scheme's own)
  std::string realm;          // the server's own words, possibly empty; untrusted
  std::string proposed_user;  // a user name to start from, possibly empty
  // A password kept for this user and realm (the engine's keyring), put in the hidden field;
  // empty when none is kept.
  SecretText proposed_password;
  bool can_save = false;  // the credentials can be kept (the desktop's keyring)
  bool retry = false;     // the last credentials given were refused

  AuthQuestion() = default;
  AuthQuestion(AuthQuestion&&) = default;
  AuthQuestion& operator=(AuthQuestion&&) = default;
};

struct AuthAnswer {
  bool confirmed = false;  // else cancelled
  std::string user;
  SecretText password;
  bool remember = false;  // keep the credentials, when the question allowed it

  AuthAnswer() = default;
  AuthAnswer(AuthAnswer&&) = default;
  AuthAnswer& operator=(AuthAnswer&&) = default;

  static AuthAnswer Cancelled() { return AuthAnswer(); }
  static AuthAnswer Confirmed(std::string user, SecretText password, bool remember) {
    AuthAnswer answer;
    answer.confirmed = true;
    answer.user = std::move(user);
    answer.password = std::move(password);
    answer.remember = remember;
    return answer;
  }
};

}  // namespace cobalune
