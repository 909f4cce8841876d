// A stand-in for the product's web site, on 127.0.0.1. Reached as an HTTP proxy (http_proxy
// pointing at it) it answers for the product's domains, so the launcher's compiled-in channel
// URLs load for real without DNS or the product's servers; it also answers direct requests.
// It serves on the GLib main context that is the thread's default when it is created, so a
// test's main loop drives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _GHashTable GHashTable;
typedef struct _GIOStream GIOStream;

namespace cobalune {

// The port of the first address a server listens on (servers here listen on 127.0.0.1 only);
// 0 when it listens on none.
uint16_t ListeningPort(SoupServer* server);

class MockSite {
 public:
  // How a host answers the requests for which no page was set.
  enum class Answer {
    LoginPage,              // the login page on /ClientLogin.aspx, the product page on
                            // app.<domain>/main.aspx, 404 elsewhere
    Refuse,                 // drops the connection without an answer
    NotFound404,            // 404 with a short body
    ServerError500,         // 500 with a short body
    ResourceNotFoundTitle,  // 200, a page titled "The resource cannot be found."
    Hang,                   // takes the connection and never answers
    Stall,                  // the headers and half the login page, then silence
    Cut,                    // the headers and half the login page, then a connection reset
    Slow,                   // the login page after the host's delay; HEAD answered at once
    Auth,    // 401 asking for Basic credentials (realm kServerRealm) until the request carries
             // the right ones, then as LoginPage
    Freeze,  // the login page with a script that never yields: the page stops answering
  };

  // One prepared answer for one path.
  struct Response {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
    bool chunked = false;                                      // sent without Content-Length
    bool stall = false;  // only the headers and the first half of the body, then silence
    bool hang = false;   // takes the connection and never answers, as Answer::Hang
    // Above 0: the headers at once, then the body in small pieces at this many bytes a second
    // (a tenth of it every 100 ms), and the connection closed once all of it went out.
    int trickle_bytes_per_second = 0;
  };

  // Listens on 127.0.0.1:port; port 0 picks a free one. Throws std::runtime_error when the
  // port cannot be bound.
  explicit MockSite(uint16_t port = 0);
  ~MockSite();
  MockSite(const MockSite&) = delete;
  MockSite& operator=(const MockSite&) = delete;

  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:PORT/": the base of direct requests.
  std::string BaseUrl() const;
  // "http://127.0.0.1:PORT": the value for http_proxy.
  std::string ProxyUrl() const;

  // host is a name as it appears in URLs ("www.cobalune.com", "127.0.0.1"), without port.
  // delay: for Slow, how long the answer takes.
  void SetAnswer(const std::string& host, Answer answer,
                 std::chrono::milliseconds delay = std::chrono::milliseconds{0});
  // A page served with the given status on host + path (path with its leading "/", no query).
  // A page set this way takes precedence over the host's answer.
  void SetPage(const std::string& host, const std::string& path, const std::string& html,
               int status = 200);
  void SetResponse(const std::string& host, const std::string& path, Response response);
  // Forgets answers, pages, the request log, the credentials' record, and switches the proxy's
  // password check off; the expected credentials go back to kDefaultUser / kDefaultPassword.
  void Reset();

  // The user name and password that Auth hosts and the proxy's check accept.
  void SetCredentials(const std::string& user, const std::string& password);
  // As a proxy, asks every proxied request (one for a host other than 127.0.0.1 or localhost)
  // for Basic credentials (realm kProxyRealm) with 407 until it carries the right ones in
  // Proxy-Authorization, then answers as usual. Direct requests are never asked.
  void SetProxyAuth(bool on) { proxy_auth_ = on; }

  // Credentials that arrived with a request, in arrival order. The password itself is never
  // kept: only whether it was the expected one.
  struct CredentialsSeen {
    bool for_proxy = false;  // Proxy-Authorization, else Authorization
    std::string host;        // the request's host
    std::string user;
    bool password_matched = false;
    bool operator==(const CredentialsSeen&) const = default;
  };
  std::vector<CredentialsSeen> Credentials() const { return credentials_; }

  static constexpr std::string_view kServerRealm = "Cobalune Intranet";
  static constexpr std::string_view kProxyRealm = "Office Proxy";
  static constexpr std::string_view kDefaultUser = "demo";
  static constexpr std::string_view kDefaultPassword = "demo";

  // "host/path" of each request but HEAD, in arrival order (query left off).
  std::vector<std::string> Requests() const { return requests_; }
  // The same of the HEAD requests (a server's reachability asked, no page).
  std::vector<std::string> HeadRequests() const { return head_requests_; }
  int RequestCount(std::string_view host_and_path) const;

  // Page texts, also used by the demo and tests.
  static std::string LoginPageHtml(std::string_view host);
  static std::string ProductPageHtml(std::string_view host);
  // The address the login page opens after sign-in.
  static constexpr std::string_view ProductWindowUrl = "http://app.cobalune.com/main.aspx";
  // Whether host belongs to one of the product's domains.
  static bool IsProductHost(std::string_view host);

 private:
  static void HandleRequest(SoupServer* server, SoupServerMessage* message, const char* path,
                            GHashTable* query, void* self);
  void Handle(SoupServerMessage* message);
  void Send(SoupServerMessage* message, const Response& response);
  void SendForAnswer(SoupServerMessage* message, const std::string& host, const std::string& path,
                     Answer answer);
  // Takes the connection over: writes the headers and half the page unless silent, then holds
  // it open (or resets it when cut).
  // Hang, Stall or Cut, with the page whose first half Stall and Cut send.
  void Misbehave(SoupServerMessage* message, const std::string& page, Answer answer);
  void AnswerLater(SoupServerMessage* message, const std::string& host, const std::string& path,
                   std::chrono::milliseconds delay);
  // Writes the headers, then sends the body at the response's trickle rate on a timer.
  void Trickle(SoupServerMessage* message, const Response& response);
  static int OnTrickleTick(void* trickling);
  void ReleaseHeld();
  // Whether the request's header (Authorization or Proxy-Authorization) holds the expected Basic
  // credentials; records what arrived.
  bool Authorized(SoupServerMessage* message, const std::string& host, bool for_proxy);
  void AskForCredentials(SoupServerMessage* message, bool for_proxy);

  SoupServer* server_ = nullptr;
  uint16_t port_ = 0;
  std::map<std::string, Answer> answers_;
  std::map<std::string, std::chrono::milliseconds> delays_;
  std::map<std::pair<std::string, std::string>, Response> pages_;
  std::vector<std::string> requests_;
  std::vector<std::string> head_requests_;
  std::string user_{kDefaultUser};
  std::string password_{kDefaultPassword};
  bool proxy_auth_ = false;
  std::vector<CredentialsSeen> credentials_;
  std::vector<GIOStream*> held_;   // connections kept open without an answer
  std::vector<unsigned> pending_;  // timers of late answers
  struct Trickling;
  std::vector<std::unique_ptr<Trickling>> trickling_;  // answers still on their way, bit by bit
};

// Parses an answer name as given on the mock site's command line: the enum's names or the
// short forms login, refuse, 404, 500, not-found-title, hang, stall, cut, auth (letter case
// ignored), or slow:N, the login page after N seconds (N up to 600, fractions allowed).
bool ParseMockAnswer(std::string_view text, MockSite::Answer& answer,
                     std::chrono::milliseconds& delay);
bool ParseMockAnswer(std::string_view text, MockSite::Answer& answer);

}  // namespace cobalune
