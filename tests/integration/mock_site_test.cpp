// The mock product site, reached the way WebKit reaches it: as an HTTP proxy, and directly.
#include <libsoup/soup.h>

#include <string>

#include "Fixture.h"
#include "GRef.h"

namespace cobalune::fixture {
namespace {

// Filled in by the callbacks of Get. An HTTP error such as 404 still counts as an answer and sets
// status and body; status stays 0 and error gets the text only when no response could be read. The
// tests tell a dropped connection from an error page by this.
struct Reply {
  // Written last by the completion callback, because it ends the wait in Get: once it is true, the
  // other members hold their final values.
  bool done = false;
  int status = 0;
  std::string body;
  std::string error;
  // The challenges the client saw, as "Basic realm=... proxy|server", in order.
  std::vector<std::string> challenges;
};

// What the client gives when the site asks for a password; nothing when user is empty.
struct Login {
  std::string user;
  std::string password;
  // The default lets a test write {"alice", "guess"} for a server login and add a third value,
  // true, only for the proxy.
  bool for_proxy = false;  // answers the proxy's question, else the server's
};

class MockSiteTest : public ::testing::Test {
 protected:
  void SetUp() override { site_.Reset(); }

  // GET through the site as proxy (absolute-URI requests), or directly when proxy is false.
  Reply Get(const std::string& url, bool proxy = true, std::vector<Login> logins = {}) {
    // A new session for each call, so no connection and no remembered password passes from one Get
    // to the next. The password tests need this: each request starts unauthenticated and is
    // challenged afresh.
    auto session = GRef<SoupSession>::Adopt(soup_session_new());
    // A resolver is set in both cases, since a session without one would follow the proxy settings
    // of the environment. With a null default proxy the simple resolver answers "direct", so the
    // request goes straight to the host in the URL.
    auto resolver = GRef<GProxyResolver>::Adopt(
        proxy ? g_simple_proxy_resolver_new(site_.ProxyUrl().c_str(), nullptr)
              : g_simple_proxy_resolver_new(nullptr, nullptr));
    soup_session_set_proxy_resolver(session.get(), resolver.get());
    SoupMessage* message = soup_message_new("GET", url.c_str());
    Reply reply;
    // The signal handler and the completion callback each receive a single user pointer, so this
    // bundles what they share. The logins are moved in because the handler uses them up; the reply
    // and the message are only pointed to and stay with Get.
    struct Call {
      Reply* reply;
      SoupMessage* message;
      std::vector<Login> logins;
    } call{&reply, message, std::move(logins)};
    // Each login is given once, for the first question of its kind; later ones go unanswered.
    g_signal_connect(
        message, "authenticate",
        G_CALLBACK(+[](SoupMessage*, SoupAuth* auth, gboolean, Call* call) -> gboolean {
          // The question is recorded before a login is looked for, so challenges also lists those
          // that nobody answers. The suffix is added here: realm "Office Proxy" asked by the proxy
          // becomes "Basic realm=Office Proxy proxy".
          const bool for_proxy = soup_auth_is_for_proxy(auth);
          call->reply->challenges.push_back(std::string(soup_auth_get_scheme_name(auth)) +
                                            " realm=" + soup_auth_get_realm(auth) +
                                            (for_proxy ? " proxy" : " server"));
          for (auto login = call->logins.begin(); login != call->logins.end(); ++login) {
            // A login of the other kind is passed over, not used up, so it is still there when its
            // own question comes.
            if (login->for_proxy != for_proxy) continue;
            // The strings belong to the login, so they must be handed over before it is erased.
            // Erasing also invalidates the loop's iterator, which is why the handler returns at
            // once.
            soup_auth_authenticate(auth, login->user.c_str(), login->password.c_str());
            call->logins.erase(login);
            return TRUE;
          }
          // With no login left the challenge stands, and the 401 or 407 becomes the final answer.
          // With "guess" then "s3cret", the first question takes "guess", the second "s3cret";
          // with "guess" alone, the second question ends here.
          return FALSE;
        }),
        &call);
    soup_session_send_and_read_async(
        session.get(), message, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* call = static_cast<Call*>(data);
          GError* error = nullptr;
          GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
          // Null when the exchange failed, which leaves status at 0. An empty body is not a
          // failure: its data pointer may be null with size 0, hence the fallback to "" below.
          if (bytes) {
            gsize size = 0;
            const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            call->reply->body.assign(text ? text : "", size);
            call->reply->status = static_cast<int>(soup_message_get_status(call->message));
            g_bytes_unref(bytes);
          }
          if (error) call->reply->error = error->message;
          g_clear_error(&error);
          call->reply->done = true;
        },
        &call);
    // The asynchronous send makes progress only while the main loop runs, so this wait drives the
    // request as well as awaiting its end.
    RunUntil([&] { return reply.done; });
    // Released only after the wait, because the completion callback reads the status from this
    // message.
    g_object_unref(message);
    return reply;
  }

  MockSite site_;
};

TEST_F(MockSiteTest, ProductDomainsGetTheLoginPage) {
  for (const char* host : {"www.cobalune.com", "www.cobalune.cn", "www.cobalune.net"}) {
    const Reply reply = Get(std::string("http://") + host + "/ClientLogin.aspx");
    EXPECT_EQ(reply.status, 200) << host;
    EXPECT_NE(reply.body.find("<title>Cobalune 登录</title>"), std::string::npos) << host;
    EXPECT_NE(reply.body.find(host), std::string::npos) << host;
    EXPECT_NE(reply.body.find("window.open('http://app.cobalune.com/main.aspx')"),
              std::string::npos);
  }
  // The log keeps host and path without the scheme, in order of arrival, and one entry per
  // request.
  EXPECT_EQ(site_.Requests(), (std::vector<std::string>{"www.cobalune.com/ClientLogin.aspx",
                                                        "www.cobalune.cn/ClientLogin.aspx",
                                                        "www.cobalune.net/ClientLogin.aspx"}));
  EXPECT_EQ(site_.RequestCount("www.cobalune.cn/ClientLogin.aspx"), 1);
}

TEST_F(MockSiteTest, ProductWindowPage) {
  const Reply reply = Get("http://app.cobalune.com/main.aspx");
  EXPECT_EQ(reply.status, 200);
  // The closing tag matters: the login page's title also begins with "Cobalune", and this search
  // would not match it.
  EXPECT_NE(reply.body.find("<title>Cobalune</title>"), std::string::npos);
}

TEST_F(MockSiteTest, OtherPathsAreNotFound) {
  // A product host answers an unknown path with a real 404, unlike a foreign host, which gives no
  // status at all.
  EXPECT_EQ(Get("http://www.cobalune.com/nothing.aspx").status, 404);
}

TEST_F(MockSiteTest, DirectRequestsAreServedToo) {
  const Reply reply = Get(site_.BaseUrl() + "ClientLogin.aspx", false);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(site_.Requests(), std::vector<std::string>{"127.0.0.1/ClientLogin.aspx"});
}

TEST_F(MockSiteTest, AnswersPerHost) {
  site_.SetAnswer("www.cobalune.com", MockSite::Answer::NotFound404);
  site_.SetAnswer("www.cobalune.cn", MockSite::Answer::ServerError500);
  site_.SetAnswer("www.cobalune.net", MockSite::Answer::ResourceNotFoundTitle);
  const Reply not_found = Get("http://www.cobalune.com/ClientLogin.aspx");
  EXPECT_EQ(not_found.status, 404);
  EXPECT_LT(not_found.body.size(), 512u);
  const Reply server_error = Get("http://www.cobalune.cn/ClientLogin.aspx");
  EXPECT_EQ(server_error.status, 500);
  EXPECT_LT(server_error.body.size(), 512u);
  const Reply titled = Get("http://www.cobalune.net/ClientLogin.aspx");
  // This failure arrives as an ordinary 200, so only the title tells it from a working page.
  EXPECT_EQ(titled.status, 200);
  EXPECT_NE(titled.body.find("<title>The resource cannot be found.</title>"), std::string::npos);
}

TEST_F(MockSiteTest, RefuseDropsTheConnection) {
  site_.SetAnswer("www.cobalune.com", MockSite::Answer::Refuse);
  const Reply reply = Get("http://www.cobalune.com/ClientLogin.aspx");
  EXPECT_EQ(reply.status, 0);
  EXPECT_FALSE(reply.error.empty());
  // The request is logged although it got no answer: the site reads it before dropping the
  // connection, so tests can still count attempts on a refusing host.
  EXPECT_EQ(site_.RequestCount("www.cobalune.com/ClientLogin.aspx"), 1);
}

TEST_F(MockSiteTest, ForeignHostsAreUnreachable) {
  const Reply reply = Get("http://example.org/");
  EXPECT_EQ(reply.status, 0);
  EXPECT_FALSE(reply.error.empty());
}

TEST_F(MockSiteTest, PagesTakePrecedenceAndResetForgetsThem) {
  site_.SetAnswer("www.cobalune.com", MockSite::Answer::Refuse);
  site_.SetPage("www.cobalune.com", "/x.html", "<title>X</title>", 503);
  // The page wins over the host's Refuse answer, and the query is left out both when the path is
  // matched and when it is logged: "/x.html?query=1" finds "/x.html".
  const Reply reply = Get("http://www.cobalune.com/x.html?query=1");
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, "<title>X</title>");
  EXPECT_EQ(site_.Requests(), std::vector<std::string>{"www.cobalune.com/x.html"});
  site_.Reset();
  EXPECT_TRUE(site_.Requests().empty());
  // This host was set to refuse above, so a 200 shows that Reset dropped the answer along with the
  // page and the log.
  EXPECT_EQ(Get("http://www.cobalune.com/ClientLogin.aspx").status, 200);
}

TEST_F(MockSiteTest, ChunkedResponse) {
  MockSite::Response response;
  response.status = 404;
  response.body = "short";
  response.chunked = true;
  site_.SetResponse("www.cobalune.com", "/c", response);
  const Reply reply = Get("http://www.cobalune.com/c");
  EXPECT_EQ(reply.status, 404);
  // The client joins the chunks, so the body must come out as the bare text, with no chunk sizes
  // in it.
  EXPECT_EQ(reply.body, "short");
}

TEST_F(MockSiteTest, AnswerNames) {
  // Passed to every call below and overwritten by the successful ones. Names are matched without
  // regard to case, and one answer can have several, such as "500" for ServerError500.
  MockSite::Answer answer{};
  EXPECT_TRUE(ParseMockAnswer("refuse", answer));
  EXPECT_EQ(answer, MockSite::Answer::Refuse);
  EXPECT_TRUE(ParseMockAnswer("NotFound404", answer));
  EXPECT_EQ(answer, MockSite::Answer::NotFound404);
  EXPECT_TRUE(ParseMockAnswer("500", answer));
  EXPECT_EQ(answer, MockSite::Answer::ServerError500);
  EXPECT_TRUE(ParseMockAnswer("not-found-title", answer));
  EXPECT_EQ(answer, MockSite::Answer::ResourceNotFoundTitle);
  EXPECT_TRUE(ParseMockAnswer("LOGIN", answer));
  EXPECT_EQ(answer, MockSite::Answer::LoginPage);
  EXPECT_TRUE(ParseMockAnswer("auth", answer));
  EXPECT_EQ(answer, MockSite::Answer::Auth);
  EXPECT_TRUE(ParseMockAnswer("Auth", answer));
  EXPECT_EQ(answer, MockSite::Answer::Auth);
  EXPECT_TRUE(ParseMockAnswer("freeze", answer));
  EXPECT_EQ(answer, MockSite::Answer::Freeze);
  EXPECT_FALSE(ParseMockAnswer("proxy-auth", answer));  // not a host's answer: --proxy-auth
  EXPECT_FALSE(ParseMockAnswer("teapot", answer));

  // The silent answers; slow takes its delay in seconds.
  std::chrono::milliseconds delay{};
  EXPECT_TRUE(ParseMockAnswer("hang", answer, delay));
  EXPECT_EQ(answer, MockSite::Answer::Hang);
  EXPECT_TRUE(ParseMockAnswer("Stall", answer, delay));
  EXPECT_EQ(answer, MockSite::Answer::Stall);
  EXPECT_TRUE(ParseMockAnswer("cut", answer, delay));
  EXPECT_EQ(answer, MockSite::Answer::Cut);
  EXPECT_TRUE(ParseMockAnswer("slow:3.5", answer, delay));
  EXPECT_EQ(answer, MockSite::Answer::Slow);
  EXPECT_EQ(delay, 3500ms);
  // In turn: no number, a negative one, no digits, an exponent, a delay over the upper limit, and
  // two decimal points. Only plain decimals pass, as 3.5 does above, giving 3500 ms.
  for (const char* bad : {"slow:", "slow:-1", "slow:x", "slow:1e3", "slow:601", "slow:1.2.3"})
    EXPECT_FALSE(ParseMockAnswer(bad, answer, delay)) << bad;
}

using Seen = MockSite::CredentialsSeen;

TEST_F(MockSiteTest, AuthHostAsksForBasicCredentialsUntilTheRightOnesCome) {
  const std::string url = "http://www.cobalune.cn/ClientLogin.aspx";
  // Each entry of seen reads: sent to the proxy or not, host, user, accepted or not. A request
  // without credentials adds no entry, so "none" expects an empty list despite its 401.
  const struct {
    const char* name;
    std::vector<Login> logins;
    int status;
    std::vector<Seen> seen;
  } cases[] = {
      {"none", {}, 401, {}},
      {"wrong password", {{"alice", "guess"}}, 401, {{false, "www.cobalune.cn", "alice", false}}},
      {"wrong user", {{"bob", "s3cret"}}, 401, {{false, "www.cobalune.cn", "bob", false}}},
      {"right", {{"alice", "s3cret"}}, 200, {{false, "www.cobalune.cn", "alice", true}}},
      {"wrong then right",
       {{"alice", "guess"}, {"alice", "s3cret"}},
       200,
       {{false, "www.cobalune.cn", "alice", false}, {false, "www.cobalune.cn", "alice", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Credentials seen pile up from request to request, so each case starts from an empty list.
    // Reset also drops the host's answer, so SetAnswer has to come after it.
    site_.Reset();
    site_.SetAnswer("www.cobalune.cn", MockSite::Answer::Auth);
    site_.SetCredentials("alice", "s3cret");
    const Reply reply = Get(url, true, c.logins);
    EXPECT_EQ(reply.status, c.status);
    ASSERT_FALSE(reply.challenges.empty());
    // Only the first challenge is compared, since a rejected login brings another one and their
    // number differs between the cases.
    EXPECT_EQ(reply.challenges.front(), "Basic realm=Cobalune Intranet server");
    EXPECT_EQ(site_.Credentials(), c.seen);
    if (c.status == 200)
      EXPECT_NE(reply.body.find("<title>Cobalune 登录</title>"), std::string::npos);
    else
      EXPECT_EQ(reply.body.find("Cobalune 登录"), std::string::npos);
  }
  // Other hosts are not asked.
  EXPECT_EQ(Get("http://www.cobalune.com/ClientLogin.aspx").status, 200);
}

TEST_F(MockSiteTest, ProxyAsksForCredentialsOfProxiedRequestsOnly) {
  site_.SetProxyAuth(true);
  site_.SetCredentials("carol", "pw");
  const std::string url = "http://www.cobalune.com/ClientLogin.aspx";
  Reply reply = Get(url);
  EXPECT_EQ(reply.status, 407);
  EXPECT_EQ(reply.challenges, std::vector<std::string>{"Basic realm=Office Proxy proxy"});
  // A request that the proxy turns away with 407 is still logged under the host it was meant for.
  EXPECT_EQ(site_.RequestCount(kLogin0), 1);

  reply = Get(url, true, {{"carol", "nope", true}});
  EXPECT_EQ(reply.status, 407);
  reply = Get(url, true, {{"carol", "pw", true}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("<title>Cobalune 登录</title>"), std::string::npos);
  // There was no Reset between the calls, so the list holds both attempts in order; the first
  // request carried no credentials and left nothing.
  EXPECT_EQ(site_.Credentials(), (std::vector<Seen>{{true, "www.cobalune.com", "carol", false},
                                                    {true, "www.cobalune.com", "carol", true}}));

  // A direct request does not go through the proxy, so it is not asked.
  EXPECT_EQ(Get(site_.BaseUrl() + "ClientLogin.aspx", false).status, 200);

  // Behind the proxy, a server that asks too: both questions answered.
  site_.SetAnswer("www.cobalune.net", MockSite::Answer::Auth);
  // The proxy asks first, since the request must pass it before the server can ask. The third
  // value of each login decides which question it answers, and one user and password pair serves
  // both checks.
  reply = Get("http://www.cobalune.net/ClientLogin.aspx", true,
              {{"carol", "pw", true}, {"carol", "pw", false}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.challenges, (std::vector<std::string>{"Basic realm=Office Proxy proxy",
                                                        "Basic realm=Cobalune Intranet server"}));

  // Reset switches the check off and forgets what arrived.
  site_.Reset();
  EXPECT_TRUE(site_.Credentials().empty());
  // The same request without a login got 407 at the start of this test.
  EXPECT_EQ(Get(url).status, 200);
}

TEST_F(MockSiteTest, ProductHosts) {
  EXPECT_TRUE(MockSite::IsProductHost("www.cobalune.com"));
  EXPECT_TRUE(MockSite::IsProductHost("app.cobalune.net"));
  EXPECT_TRUE(MockSite::IsProductHost("cobalune.cn"));
  // Ends in "cobalune.com" but not at a dot, so a plain suffix comparison would wrongly accept it.
  // The bare domain and its subdomains both count.
  EXPECT_FALSE(MockSite::IsProductHost("notcobalune.com"));
  EXPECT_FALSE(MockSite::IsProductHost("example.org"));
}

}  // namespace
}  // namespace cobalune::fixture
