// A question of a server or a proxy, as the engine layer hands it to the window that asks the
// user: a password, the client certificate a server asks for, or the PIN of the token that
// holds it; and the user's answer. Both are moved, never copied, so a password or a PIN lives in
// as few places as possible.
#pragma once

#include <string>
#include <vector>

#include "ChannelOutcome.h"
#include "SecretText.h"

namespace cobalune {

enum class AuthKind {
  kPassword,     // a user name and password (401, 407)
  kCertificate,  // which client certificate to give the server
  kPin,          // the PIN of the token whose certificate was chosen
};

// One certificate as the certificate box lists it; every text is shown as it stands.
struct CertificateChoice {
  std::string name;      // "张三（星河贸易）"
  std::string issuer;    // "颁发者：..."
  std::string validity;  // "有效期：2025-01-01 至 2026-01-01"
  std::string place;     // "令牌：<label>" or "文件：<name>"
  std::string marks;     // "已过期", "尚未生效", "已锁定", joined; empty when none
  bool usable = true;    // none of the marks: it may be chosen at first
};

struct AuthQuestion {
  AuthKind kind = AuthKind::kPassword;
  bool for_proxy = false;     // the proxy asks (407), else the server (401)
  std::string host;           // as the engine names it; untrusted
  unsigned port = 0;          // 0 when the address names none (the scheme's own)
  std::string realm;          // the server's own words, possibly empty; untrusted
  std::string proposed_user;  // a user name to start from, possibly empty
  // A password kept for this user and realm (the engine's keyring), put in the hidden field;
  // empty when none is kept.
  SecretText proposed_password;
  bool can_save = false;  // the credentials can be kept (the desktop's keyring)
  bool retry = false;     // the last credentials given (a password, a PIN) were refused

  // kCertificate: the certificates offered, and the one chosen at first (-1: none).
  std::vector<CertificateChoice> certificates;
  int chosen = -1;
  // kPin: the token's label and the name of the certificate whose PIN it wants; the token has
  // one try left.
  std::string token_label;
  std::string certificate_name;
  bool final_try = false;

  AuthQuestion() = default;
  AuthQuestion(AuthQuestion&&) = default;
  AuthQuestion& operator=(AuthQuestion&&) = default;
};

struct AuthAnswer {
  bool confirmed = false;  // else cancelled
  std::string user;
  SecretText password;    // the password, or the PIN
  bool remember = false;  // keep the credentials, when the question allowed it
  int certificate = -1;   // kCertificate: the index of the certificate chosen
  // A certificate's question cancelled: what the channel's line says of it.
  LoadOutcome refusal = LoadOutcome::kCertificateCancelled;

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
  static AuthAnswer Certificate(int index) {
    AuthAnswer answer;
    answer.confirmed = true;
    answer.certificate = index;
    return answer;
  }
  static AuthAnswer Pin(SecretText pin) {
    AuthAnswer answer;
    answer.confirmed = true;
    answer.password = std::move(pin);
    return answer;
  }
  // The launcher ends a certificate's attempt by itself (PINs refused, a locked token).
  static AuthAnswer GivenUp(LoadOutcome why) {
    AuthAnswer answer;
    answer.refusal = why;
    return answer;
  }
};

}  // namespace cobalune
