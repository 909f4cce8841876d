// A Kerberos realm on loopback and a web server that signs users in with it, as an office has
// them: an MIT KDC and apache2 with mod_auth_gssapi, both from files of the test's own.
//
// They run in a network and mount namespace of the test process's own (entered by its main
// thread, so the programs a test starts share it): the loopback device up with 127.0.0.2 added
// (GLib's resolver asks only for the address types the machine has), and an /etc/hosts of its
// own bound over the machine's, naming www.cobalune.com and sso.office.test at 127.0.0.1. So
// the product's first channel and a sign-on server load from this machine by their real names,
// with port 80 and the KDC's port 88 free whatever else runs.
//
// The web server (name-based hosts on 127.0.0.1:80):
// - http://www.cobalune.com/ClientLogin.aspx and http://sso.office.test/ClientLogin.aspx: the
//   login page ("Cobalune 登录"), for a user signed in with Kerberos only;
// - http://www.cobalune.com/PasswordToo.aspx: the same page, for Kerberos or a password (Basic);
// - http://www.cobalune.com/ToSignOn.aspx: sends the browser on (302) to the sign-on server.
// Its access log names each request's host, signed-in user (or "-") and status.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <map>
#include <string>

#include "GRef.h"

namespace cobalune::fixture {

inline constexpr char kRealm[] = "COBALUNE.TEST";
inline constexpr char kKerberosUser[] = "alice@COBALUNE.TEST";
inline constexpr char kSignOnHost[] = "sso.office.test";

// Enters the private namespaces, once for the process; false, with the reason, where the
// machine allows none (they need root, as CI has).
bool EnterPrivateNetwork(std::string& why);

class KerberosRealm {
 public:
  // Sets up the realm (the user and the web servers' keys) and starts the KDC and the web
  // server; a failure fails the test. Call EnterPrivateNetwork first.
  KerberosRealm();
  ~KerberosRealm();
  KerberosRealm(const KerberosRealm&) = delete;
  KerberosRealm& operator=(const KerberosRealm&) = delete;

  // Both servers answer.
  bool Ready() const { return ready_; }
  // The user's ticket in the realm's own credential cache, as kinit gives it at a desktop login.
  bool GetTicket();
  // Gives the web servers' principals new keys that their keytab lacks, as when a server's key
  // was changed and the server not told: a ticket for them is refused.
  bool ChangeServerKeys();
  // The Kerberos variables a program of the realm runs with: its krb5.conf and credential
  // cache, whether or not a ticket is in it.
  std::map<std::string, std::string> Environment() const;
  std::string AccessLog() const;

 private:
  bool Run(const std::string& what, std::initializer_list<const char*> argv);
  GRef<GSubprocess> Start(const std::string& what, std::initializer_list<const char*> argv);
  void WriteFiles();

  std::filesystem::path dir_;
  GRef<GSubprocess> kdc_;
  GRef<GSubprocess> web_;
  bool ready_ = false;
};

}  // namespace cobalune::fixture
