#include "MockSite.h"

#include <libsoup/soup.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "AsciiText.h"

namespace cobalune {
namespace {

// Matched by IsProductHost in exactly this spelling, as the domain itself or with a subdomain in
// front.
constexpr std::array<std::string_view, 3> kProductDomains = {"cobalune.com", "cobalune.cn",
                                                             "cobalune.net"};

struct AnswerName {
  std::string_view name;
  std::string_view short_name;
  MockSite::Answer answer;
};
// Slow is left out because it needs a delay as well; ParseMockAnswer reads it from the "slow:"
// prefix. Both spellings in a row are compared ignoring case.
constexpr std::array<AnswerName, 10> kAnswerNames = {{
    {"LoginPage", "login", MockSite::Answer::LoginPage},
    {"Refuse", "refuse", MockSite::Answer::Refuse},
    {"NotFound404", "404", MockSite::Answer::NotFound404},
    {"ServerError500", "500", MockSite::Answer::ServerError500},
    {"ResourceNotFoundTitle", "not-found-title", MockSite::Answer::ResourceNotFoundTitle},
    {"Hang", "hang", MockSite::Answer::Hang},
    {"Stall", "stall", MockSite::Answer::Stall},
    {"Cut", "cut", MockSite::Answer::Cut},
    {"Auth", "auth", MockSite::Answer::Auth},
    {"Freeze", "freeze", MockSite::Answer::Freeze},
}};
constexpr std::string_view kSlowPrefix = "slow:";
// Bounds the parsed text, which also keeps the milliseconds (at most 600000) well within the guint
// that the timer takes.
constexpr double kLongestDelaySeconds = 600;

// Works one character at a time, so an ampersand it has written is not escaped again: "a<b"
// becomes "a&lt;b". A single quote is copied as it is, which suits element text and double-quoted
// attributes.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Short bodies, the way a bare web server answers errors.
constexpr std::string_view kNotFoundBody =
    "<html><head><title>404 Not Found</title></head>"
    "<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p></body></html>";
constexpr std::string_view kServerErrorBody =
    "<html><head><title>500 Internal Server Error</title></head>"
    "<body><h1>Internal Server Error</h1></body></html>";

constexpr std::string_view kUnauthorizedBody =
    "<html><head><title>401 Unauthorized</title></head>"
    "<body><h1>Unauthorized</h1></body></html>";
constexpr std::string_view kProxyAuthBody =
    "<html><head><title>407 Proxy Authentication Required</title></head>"
    "<body><h1>Proxy Authentication Required</h1></body></html>";

// Overwrites a buffer that held a password before it is freed.
void Wipe(std::string& secret) {
  // The characters are overwritten first because clear() just resets the length and would leave
  // them in the buffer.
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

// Sent without setting an error status, so the failure has to be told from the title and text. The
// requested URL in it is fixed, whatever path was asked for.
constexpr std::string_view kResourceNotFoundPage = R"(<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>The resource cannot be found.</title>
<style>body{font-family:Verdana,sans-serif;background:#fff;color:#000;margin:24px}
h1{font-size:18pt;color:red;font-weight:normal}h2{font-size:14pt;color:maroon;font-style:italic}
</style></head>
<body>
<h1>Server Error in '/' Application.</h1>
<h2>The resource cannot be found.</h2>
<p><b>Description:</b> HTTP 404. The resource you are looking for (or one of its dependencies)
could have been removed, had its name changed, or is temporarily unavailable. Please review the
following URL and make sure that it is spelled correctly.</p>
<p><b>Requested URL:</b> /ClientLogin.aspx</p>
</body>
</html>
)";

}  // namespace

// An answer whose body goes out bit by bit, over a connection taken from the server.
struct MockSite::Trickling {
  MockSite* site = nullptr;
  GIOStream* stream = nullptr;  // owned
  std::string rest;             // the body still to send
  size_t piece = 1;             // bytes a tick
  unsigned timer = 0;
};

// Reads an answer's name or "slow:" with a number of seconds, ignoring case: "slow:2.5" gives Slow
// and 2500 ms. A bare "slow:" is not longer than the prefix, falls through to the names and is
// refused. On failure the answer is left as it was, but the delay may already have been set to
// zero.
bool ParseMockAnswer(std::string_view text, MockSite::Answer& answer,
                     std::chrono::milliseconds& delay) {
  if (text.size() > kSlowPrefix.size() &&
      SameTextIgnoringCase(text.substr(0, kSlowPrefix.size()), kSlowPrefix)) {
    const std::string number(text.substr(kSlowPrefix.size()));
    // Keeps out what the number parser would otherwise accept: signs, exponents, hexadecimal,
    // leading spaces, "inf" and "nan".
    if (number.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    // Reads a dot as the decimal point in any locale; plain strtod would stop at it where a comma
    // is used.
    const double seconds = g_ascii_strtod(number.c_str(), &end);
    // The whole text has to be used up: "1.2.3" stops at the second dot, and a lone "." converts
    // nothing.
    if (end != number.c_str() + number.size() || !(seconds >= 0 && seconds <= kLongestDelaySeconds))
      return false;
    answer = MockSite::Answer::Slow;
    // Fractions of a millisecond are cut off, so "slow:0.0005" waits 0 ms.
    delay = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    return true;
  }
  // Named answers have no delay, so a value the caller still holds from an earlier parse is
  // cleared.
  delay = std::chrono::milliseconds{0};
  for (const AnswerName& entry : kAnswerNames) {
    if (SameTextIgnoringCase(text, entry.name) || SameTextIgnoringCase(text, entry.short_name)) {
      answer = entry.answer;
      return true;
    }
  }
  return false;
}

// Accepts the same texts, "slow:" included, but drops the delay; for callers that need the answer
// alone or just want to check a text.
bool ParseMockAnswer(std::string_view text, MockSite::Answer& answer) {
  std::chrono::milliseconds delay{0};
  return ParseMockAnswer(text, answer, delay);
}

bool MockSite::IsProductHost(std::string_view host) {
  for (std::string_view domain : kProductDomains) {
    if (host == domain) return true;
    // The character before the domain has to be a dot. For app.cobalune.com, 16 characters against
    // 12, that is index 3, a dot; for shopcobalune.com index 3 is a "p", so it is refused. The
    // length test comes first because the index would wrap around for a shorter host.
    if (host.size() > domain.size() && host.ends_with(domain) &&
        host[host.size() - domain.size() - 1] == '.')
      return true;
  }
  return false;
}

// The page's script cancels the form's submission and opens ProductWindowUrl 400 ms later, so a
// login is acted out without the typed name and password being sent.
std::string MockSite::LoginPageHtml(std::string_view host) {
  std::string page = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>Cobalune 登录</title>
<style>
  html, body { margin: 0; height: 100%; }
  body {
    font-family: "Noto Sans CJK SC", "Microsoft YaHei", sans-serif;
    background: linear-gradient(160deg, #e8f1fb 0%, #f7f9fc 60%, #ffffff 100%);
    color: #23303f;
    display: flex; align-items: center; justify-content: center;
  }
  .card {
    width: 340px; padding: 30px 34px 26px; background: #fff; border-radius: 10px;
    box-shadow: 0 8px 28px rgba(30, 70, 120, 0.14);
  }
  h1 { margin: 0 0 4px; font-size: 22px; font-weight: 600; color: #1d5fa8; }
  .sub { margin: 0 0 22px; font-size: 13px; color: #7a8694; }
  label { display: block; margin: 14px 0 6px; font-size: 14px; }
  input {
    box-sizing: border-box; width: 100%; height: 36px; padding: 0 10px; font-size: 14px;
    border: 1px solid #c9d3de; border-radius: 5px; outline: none;
  }
  input:focus { border-color: #3a86d6; box-shadow: 0 0 0 3px rgba(58, 134, 214, 0.15); }
  button {
    width: 100%; height: 40px; margin-top: 24px; border: 0; border-radius: 5px;
    background: #2f7bd0; color: #fff; font-size: 16px; letter-spacing: 4px; cursor: pointer;
  }
  button:hover { background: #2569b6; }
  button:disabled { background: #8db5e2; cursor: default; }
  .status { min-height: 18px; margin-top: 12px; font-size: 13px; color: #2f7bd0; text-align: center; }
  .foot { margin-top: 18px; font-size: 12px; color: #a0a9b4; text-align: center; }
</style>
</head>
<body>
<form class="card" id="login" autocomplete="off">
  <h1>Cobalune</h1>
  <p class="sub">欢迎使用，请登录您的账号</p>
  <label for="user">用户名</label>
  <input id="user" name="user" type="text" placeholder="请输入用户名">
  <label for="password">密码</label>
  <input id="password" name="password" type="password" placeholder="请输入密码">
  <button id="submit" type="submit">登录</button>
  <div class="status" id="status"></div>
  <div class="foot">@HOST@</div>
</form>
<script>
  document.getElementById('login').addEventListener('submit', function (event) {
    event.preventDefault();
    document.getElementById('submit').disabled = true;
    document.getElementById('status').textContent = '正在登录，请稍候……';
    setTimeout(function () { window.open('@PRODUCT@'); }, 400);
  });
</script>
</body>
</html>
)";
  // The search goes on behind the inserted value, so a value that contains its own key cannot make
  // the loop run forever.
  const auto replace = [&page](std::string_view key, std::string_view value) {
    for (size_t at = page.find(key); at != std::string::npos; at = page.find(key, at))
      page.replace(at, key.size(), value), at += value.size();
  };
  // The host is taken from the request, so it is escaped before it goes into the markup.
  replace("@HOST@", HtmlEscape(host));
  replace("@PRODUCT@", ProductWindowUrl);
  return page;
}

std::string MockSite::ProductPageHtml(std::string_view host) {
  std::string page = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>Cobalune</title>
<style>
  body { margin: 0; font-family: "Noto Sans CJK SC", sans-serif; background: #f4f7fb; color: #23303f; }
  header { padding: 16px 28px; background: #1d5fa8; color: #fff; font-size: 20px; }
  main { padding: 28px; font-size: 15px; }
</style>
</head>
<body>
<header>Cobalune</header>
<main>您已登录。这是 @HOST@ 上的产品页面。</main>
</body>
</html>
)";
  // 6 is the length of @HOST@. One occurrence is replaced, and it has to stay in the template:
  // without it find() gives npos and replace() throws.
  page.replace(page.find("@HOST@"), 6, HtmlEscape(host));
  return page;
}

// Asks the server which port it really got, which matters when port 0 let the system choose one.
// Gives 0 if the server listens nowhere. The list and its URIs belong to the caller, so the port
// is read before they are freed.
uint16_t ListeningPort(SoupServer* server) {
  GSList* uris = soup_server_get_uris(server);
  const uint16_t port =
      uris ? static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return port;
}

MockSite::MockSite(uint16_t port) {
  // libsoup adds its own name and version to a server header that ends in a space.
  server_ = soup_server_new("server-header", "cobalune-mock-site ", nullptr);
  // A null path registers the handler for all paths. The server keeps this pointer, so the object
  // has to stay at its address for as long as the server lives.
  soup_server_add_handler(server_, nullptr, &MockSite::HandleRequest, this, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server_, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    // A destructor does not run for an object whose constructor throws, so the server is released
    // here. The message was copied beforehand because it belongs to the freed error.
    g_object_unref(server_);
    throw std::runtime_error("mock site cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                             message);
  }
  port_ = ListeningPort(server_);
}

MockSite::~MockSite() {
  // First, because a waiting timer holds a pointer to this object and would use it after its end.
  ReleaseHeld();
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

// The same address serves direct requests and proxy requests; Handle tells them apart by the host
// in the request.
std::string MockSite::BaseUrl() const {
  return ProxyUrl() + "/";
}

std::string MockSite::ProxyUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

// Applies to later requests for exactly this host name, without a port, and also makes a foreign
// host reachable that would be refused by default. The delay matters for Slow alone.
void MockSite::SetAnswer(const std::string& host, Answer answer, std::chrono::milliseconds delay) {
  answers_[host] = answer;
  delays_[host] = delay;
}

void MockSite::SetPage(const std::string& host, const std::string& path, const std::string& html,
                       int status) {
  Response response;
  response.status = status;
  response.body = html;
  SetResponse(host, path, std::move(response));
}

// A response set here goes before the host's answer, and setting the same host and path again
// replaces it.
void MockSite::SetResponse(const std::string& host, const std::string& path, Response response) {
  pages_[{host, path}] = std::move(response);
}

// Returns to the default behaviour and empties the logs while the server goes on listening on the
// same port, so addresses handed out earlier stay valid.
void MockSite::Reset() {
  ReleaseHeld();
  SetCredentials(std::string(kDefaultUser), std::string(kDefaultPassword));
  proxy_auth_ = false;
  credentials_.clear();
  answers_.clear();
  delays_.clear();
  pages_.clear();
  requests_.clear();
  head_requests_.clear();
}

void MockSite::SetCredentials(const std::string& user, const std::string& password) {
  // Wiped before the assignment, which could move to a new buffer or leave the tail of a longer
  // old password behind.
  Wipe(password_);
  user_ = user;
  password_ = password;
}

// Checks Basic credentials from the header meant for the proxy or for the server. A request
// without them returns false and leaves no entry; a Basic attempt is recorded, right or wrong,
// with the user's name and whether the password matched, but not the password itself.
bool MockSite::Authorized(SoupServerMessage* message, const std::string& host, bool for_proxy) {
  const char* value =
      soup_message_headers_get_one(soup_server_message_get_request_headers(message),
                                   for_proxy ? "Proxy-Authorization" : "Authorization");
  constexpr std::string_view kBasic = "Basic ";
  // A value shorter than the prefix simply compares unequal. Once the prefix has matched, the
  // offset used for decoding lies within the text.
  if (!value || !SameTextIgnoringCase(std::string_view(value).substr(0, kBasic.size()), kBasic))
    return false;
  gsize size = 0;
  guchar* decoded = g_base64_decode(value + kBasic.size(), &size);
  std::string pair(reinterpret_cast<const char*>(decoded), decoded ? size : 0);
  if (decoded) {
    std::fill(decoded, decoded + size, 0);
    g_free(decoded);
  }
  // The first colon separates the two, so a password may contain colons: "bob:a:b" is user "bob"
  // with password "a:b". Without a colon the whole text is taken as the user and the password
  // counts as wrong.
  const size_t colon = pair.find(':');
  CredentialsSeen seen{for_proxy, host, pair.substr(0, colon), false};
  if (colon != std::string::npos) {
    std::string password = pair.substr(colon + 1);
    seen.password_matched = seen.user == user_ && password == password_;
    Wipe(password);
  }
  Wipe(pair);
  credentials_.push_back(seen);
  return seen.password_matched;
}

// Status and header go in pairs: 407 with Proxy-Authenticate, 401 with WWW-Authenticate. A client
// relies on the pair to know which credentials to send and in which header.
void MockSite::AskForCredentials(SoupServerMessage* message, bool for_proxy) {
  Response response;
  response.status = for_proxy ? 407 : 401;
  response.body = for_proxy ? kProxyAuthBody : kUnauthorizedBody;
  const std::string challenge =
      "Basic realm=\"" + std::string(for_proxy ? kProxyRealm : kServerRealm) + "\"";
  response.headers.emplace_back(for_proxy ? "Proxy-Authenticate" : "WWW-Authenticate", challenge);
  Send(message, response);
}

void MockSite::ReleaseHeld() {
  for (const auto& trickling : trickling_) {
    if (trickling->timer) g_source_remove(trickling->timer);
    g_io_stream_close(trickling->stream, nullptr, nullptr);
    g_object_unref(trickling->stream);
  }
  trickling_.clear();
  for (GIOStream* stream : held_) {
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  }
  held_.clear();
  for (unsigned timer : pending_) g_source_remove(timer);
  pending_.clear();
}

int MockSite::RequestCount(std::string_view host_and_path) const {
  return static_cast<int>(std::count(requests_.begin(), requests_.end(), host_and_path));
}

void MockSite::HandleRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*,
                             void* self) {
  static_cast<MockSite*>(self)->Handle(message);
}

void MockSite::Handle(SoupServerMessage* message) {
  GUri* uri = soup_server_message_get_uri(message);
  const char* host_part = uri ? g_uri_get_host(uri) : nullptr;
  const char* path_part = uri ? g_uri_get_path(uri) : nullptr;
  const std::string host = host_part ? host_part : "";
  const std::string path = path_part && *path_part ? path_part : "/";
  if (g_strcmp0(soup_server_message_get_method(message), "HEAD") == 0)
    head_requests_.push_back(host + path);
  else
    requests_.push_back(host + path);

  // The office's proxy wants to know who asks before it forwards anything.
  const bool proxied = host != "127.0.0.1" && host != "localhost";
  if (proxy_auth_ && proxied && !Authorized(message, host, true)) {
    AskForCredentials(message, true);
    return;
  }
  // Only plain HTTP is served; a tunnel for https is refused like an unreachable server.
  if (g_strcmp0(soup_server_message_get_method(message), "CONNECT") == 0) {
    SendForAnswer(message, host, path, Answer::Refuse);
    return;
  }
  if (auto page = pages_.find({host, path}); page != pages_.end()) {
    if (page->second.hang)
      Misbehave(message, "", Answer::Hang);
    else if (page->second.stall)
      Misbehave(message, page->second.body, Answer::Stall);
    else if (page->second.trickle_bytes_per_second > 0)
      Trickle(message, page->second);
    else
      Send(message, page->second);
    return;
  }
  Answer answer = Answer::Refuse;  // a foreign host is unreachable: nothing leaves this machine
  if (auto set = answers_.find(host); set != answers_.end())
    answer = set->second;
  else if (IsProductHost(host) || host == "127.0.0.1" || host == "localhost")
    answer = Answer::LoginPage;
  SendForAnswer(message, host, path, answer);
}

void MockSite::SendForAnswer(SoupServerMessage* message, const std::string& host,
                             const std::string& path, Answer answer) {
  Response response;
  switch (answer) {
    case Answer::Refuse: {
      GIOStream* stream = soup_server_message_steal_connection(message);
      if (stream) {
        g_io_stream_close(stream, nullptr, nullptr);
        g_object_unref(stream);
      }
      return;
    }
    case Answer::NotFound404:
      response.status = 404;
      response.body = kNotFoundBody;
      break;
    case Answer::ServerError500:
      response.status = 500;
      response.body = kServerErrorBody;
      break;
    case Answer::ResourceNotFoundTitle:
      response.body = kResourceNotFoundPage;
      break;
    case Answer::Hang:
    case Answer::Stall:
    case Answer::Cut:
      Misbehave(message, LoginPageHtml(host), answer);
      return;
    case Answer::Slow: {
      // The server's front answers a HEAD at once; the application behind it is slow.
      if (g_strcmp0(soup_server_message_get_method(message), "HEAD") == 0) {
        SendForAnswer(message, host, path, Answer::LoginPage);
        return;
      }
      const auto delay = delays_.find(host);
      AnswerLater(message, host, path,
                  delay != delays_.end() ? delay->second : std::chrono::milliseconds{0});
      return;
    }
    case Answer::Freeze:
      if (path == "/ClientLogin.aspx") {
        response.body = LoginPageHtml(host);
        response.body.insert(response.body.find("</head>"), "<script>for (;;) {}</script>");
        break;
      }
      [[fallthrough]];
    case Answer::Auth:
      if (answer == Answer::Auth && !Authorized(message, host, false)) {
        AskForCredentials(message, false);
        return;
      }
      [[fallthrough]];
    case Answer::LoginPage:
      if (path == "/ClientLogin.aspx") {
        response.body = LoginPageHtml(host);
      } else if (path == "/main.aspx" && host.starts_with("app.")) {
        response.body = ProductPageHtml(host);
      } else if (path == "/favicon.ico") {
        response.status = 404;
        response.content_type = "text/plain";
        response.body = "Not Found";
      } else {
        response.status = 404;
        response.body = kNotFoundBody;
      }
      break;
  }
  Send(message, response);
}

void MockSite::Misbehave(SoupServerMessage* message, const std::string& page, Answer answer) {
  GIOStream* stream = soup_server_message_steal_connection(message);
  if (!stream) return;
  if (answer != Answer::Hang) {
    std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: "
        "no-cache\r\nContent-Length: " +
        std::to_string(page.size()) + "\r\n\r\n";
    head += page.substr(0, page.size() / 2);
    g_output_stream_write_all(g_io_stream_get_output_stream(stream), head.data(), head.size(),
                              nullptr, nullptr, nullptr);
  }
  if (answer == Answer::Cut) {
    // Closed with a reset, as a server that died does.
    if (G_IS_SOCKET_CONNECTION(stream)) {
      GSocket* socket = g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream));
      const linger reset{1, 0};
      setsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    }
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
    return;
  }
  held_.push_back(stream);
}

void MockSite::Trickle(SoupServerMessage* message, const Response& response) {
  GIOStream* stream = soup_server_message_steal_connection(message);
  if (!stream) return;
  std::string head =
      "HTTP/1.1 " + std::to_string(response.status) + " " +
      soup_status_get_phrase(static_cast<guint>(response.status)) +
      "\r\nContent-Type: " + response.content_type +
      "\r\nCache-Control: no-cache\r\nContent-Length: " + std::to_string(response.body.size()) +
      "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  g_output_stream_write_all(g_io_stream_get_output_stream(stream), head.data(), head.size(),
                            nullptr, nullptr, nullptr);
  auto trickling = std::make_unique<Trickling>();
  trickling->site = this;
  trickling->stream = stream;
  trickling->rest = response.body;
  trickling->piece =
      std::max<size_t>(1, static_cast<size_t>(response.trickle_bytes_per_second) / 10);
  trickling->timer = g_timeout_add(100, &MockSite::OnTrickleTick, trickling.get());
  trickling_.push_back(std::move(trickling));
}

int MockSite::OnTrickleTick(void* data) {
  auto* trickling = static_cast<Trickling*>(data);
  GOutputStream* out = g_io_stream_get_output_stream(trickling->stream);
  const size_t size = std::min(trickling->piece, trickling->rest.size());
  gssize written = 0;
  GError* error = nullptr;
  if (G_IS_POLLABLE_OUTPUT_STREAM(out)) {
    // A client that does not read keeps its bytes waiting here, never the main loop.
    written = g_pollable_output_stream_write_nonblocking(
        G_POLLABLE_OUTPUT_STREAM(out), trickling->rest.data(), size, nullptr, &error);
    if (written < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
      g_clear_error(&error);
      written = 0;
    }
  } else {
    written = g_output_stream_write(out, trickling->rest.data(), size, nullptr, &error);
  }
  const bool failed = written < 0;
  if (error) g_error_free(error);
  if (!failed) trickling->rest.erase(0, static_cast<size_t>(written));
  if (!failed && !trickling->rest.empty()) return G_SOURCE_CONTINUE;
  // All sent, or the client left: the connection closes and the answer is forgotten.
  trickling->timer = 0;
  auto& all = trickling->site->trickling_;
  auto found = std::find_if(all.begin(), all.end(),
                            [trickling](const auto& item) { return item.get() == trickling; });
  g_io_stream_close(trickling->stream, nullptr, nullptr);
  g_object_unref(trickling->stream);
  if (found != all.end()) all.erase(found);
  return G_SOURCE_REMOVE;
}

// Pauses the request and answers it from a timer, so other requests are served in the meantime.
// The Late object belongs to the timer and is freed by the timer's cleanup function, whether the
// timer fires or is removed early.
void MockSite::AnswerLater(SoupServerMessage* message, const std::string& host,
                           const std::string& path, std::chrono::milliseconds delay) {
  struct Late {
    MockSite* site;
    SoupServerMessage* message;  // a reference
    std::string host, path;
    unsigned timer = 0;
    bool gone = false;  // the client left before the answer
  };
  soup_server_message_pause(message);
  auto* late = new Late{this, SOUP_SERVER_MESSAGE(g_object_ref(message)), host, path};
  // Just sets a flag: the timer still holds the object and frees it later.
  g_signal_connect_swapped(message, "disconnected",
                           G_CALLBACK(+[](Late* waiting) { waiting->gone = true; }), late);
  late->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        auto* late = static_cast<Late*>(data);
        auto& pending = late->site->pending_;
        // A timer that has fired takes its id off the list first, so ReleaseHeld does not try to
        // remove a source that is gone.
        pending.erase(std::remove(pending.begin(), pending.end(), late->timer), pending.end());
        if (late->gone) return G_SOURCE_REMOVE;
        soup_server_message_unpause(late->message);
        // LoginPage, because Slow would start another wait.
        late->site->SendForAnswer(late->message, late->host, late->path, Answer::LoginPage);
        return G_SOURCE_REMOVE;
      },
      late,
      [](gpointer data) {
        auto* late = static_cast<Late*>(data);
        // The signal handler points to this object, so it is disconnected before the object is
        // deleted, and while the message is still held by our reference.
        g_signal_handlers_disconnect_by_data(late->message, late);
        g_object_unref(late->message);
        delete late;
      });
  pending_.push_back(late->timer);
}

void MockSite::Send(SoupServerMessage* message, const Response& response) {
  soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  // Stored but always fetched again, so a test that changes an answer sees the new one.
  soup_message_headers_replace(headers, "Cache-Control", "no-cache");
  // Applied after the Cache-Control default, so a response can replace it. A name given twice
  // keeps its last value.
  for (const auto& [name, value] : response.headers)
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  // The body is copied because the response may be a local variable of the caller, gone before
  // libsoup has sent it.
  soup_server_message_set_response(message, response.content_type.c_str(), SOUP_MEMORY_COPY,
                                   response.body.data(), response.body.size());
  if (response.chunked) {
    // Sends the body in chunks instead of with a Content-Length, so the client does not learn its
    // size beforehand.
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    soup_message_body_complete(soup_server_message_get_response_body(message));  // last chunk
  }
}

}  // namespace cobalune
