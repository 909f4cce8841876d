// The log's line for a Kerberos question the engine could not answer with a ticket.
#include <gtest/gtest.h>

#include <string>

#include "KerberosRefusal.h"

namespace cobalune {
namespace {

TEST(KerberosRefusal, TheChallengesOfferNegotiate) {
  const struct {
    const char* challenges;
    bool offered;
  } cases[] = {
      {"Negotiate", true},
      {"negotiate", true},
      {"Negotiate oYGwMIGtoAMKAQGhCwYJKoZIgvcSAQICooGYBIGV", true},
      {"Basic realm=\"Office\", Negotiate", true},
      {"Negotiate, Basic realm=\"Office\"", true},
      {"  Basic realm=\"x\" ,  NEGOTIATE  ", true},
      {"Basic realm=\"Office\"", false},
      {"Basic realm=\"a, Negotiate\"", false},            // inside a quoted realm
      {"Basic realm=\"a\\\", Negotiate\", NTLM", false},  // an escaped quote stays inside
      {"Digest realm=\"x\", nonce=\"y\", qop=auth", false},
      {"Negotiated", false},
      {"NTLM", false},
      {"Basic negotiate=1", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(OffersNegotiate(c.challenges), c.offered) << c.challenges;
}

TEST(KerberosRefusal, TheLineSaysWhoAskedAndWhyNoTicketWent) {
  const char* trusted = "http://www.cobalune.com";
  const std::string no_ticket =
      " asked for Kerberos (Negotiate) and the launcher had no ticket it would take (none from "
      "the desktop's login or kinit, an expired one, or one the server refused)";
  const struct {
    unsigned status;
    const char* challenges;
    const char* url;
    std::string line;
  } cases[] = {
      {401, "Negotiate", "http://www.cobalune.com/ClientLogin.aspx", "the server" + no_ticket},
      {407, "Negotiate", "http://www.cobalune.com/ClientLogin.aspx", "the proxy" + no_ticket},
      {401, "Negotiate", "http://sso.office:8080/login?user=alice&next=x",
       "the server asked for Kerberos (Negotiate) and the launcher had no ticket it would take: "
       "http://sso.office:8080 is not among the hosts trusted with the desktop's ticket "
       "([System] KerberosHosts)"},
      {401, "Basic realm=\"x\"", "http://www.cobalune.com/", ""},
      {403, "Negotiate", "http://www.cobalune.com/", ""},
      {200, "Negotiate oYGwMIGt", "http://www.cobalune.com/", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KerberosRefusalLine(c.status, c.challenges, c.url, trusted), c.line) << c.url;
}

TEST(KerberosRefusal, NoTokenOrQueryReachesTheLine) {
  const std::string line = KerberosRefusalLine(401, "Negotiate oYGwMIGtoAMKAQGh",
                                               "http://sso.office/x?ticket=T0K3N", "");
  EXPECT_EQ(line.find("oYGw"), std::string::npos) << line;
  EXPECT_EQ(line.find("T0K3N"), std::string::npos) << line;
}

}  // namespace
}  // namespace cobalune
