// cobalune-bench-site: the product site as the benchmark sees it, on 127.0.0.1, reached as the
// HTTP proxy (http_proxy) like the mock site of the tests.
//   cobalune-bench-site PAGE_DIR
// Every host serves the files of PAGE_DIR: /ClientLogin.aspx is PAGE_DIR/login.html, any other
// path is the file of that name (/css/login.css is PAGE_DIR/css/login.css). A request for
// /loaded, which the page's load handler makes, answers 204. Requests are reported on stdout:
//   request HOSTPATH SECONDS   every request but HEAD, as it arrives
//   probe HOSTPATH SECONDS     a HEAD request (a server's reachability asked)
//   loaded HOST SECONDS        the /loaded request
// SECONDS on CLOCK_MONOTONIC, the clock of the program that reads the report. Commands on stdin,
// one a line, each acknowledged with "ok":
//   fail HOST   HOST answers 500 with a short body from now on
//   hang HOST   HOST takes every request and never answers, from now on
//   serve HOST  HOST serves the page again
//   requests    prints "requests N", how many requests arrived since the last count
// The program ends when stdin closes.
#include <libsoup/soup.h>
#include <time.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

constexpr char kServerErrorBody[] =
    "<html><head><title>500 Internal Server Error</title></head>"
    "<body><h1>Internal Server Error</h1></body></html>";

struct Site {
  std::string page_dir;
  std::set<std::string> failing_hosts;
  std::set<std::string> hanging_hosts;
  unsigned requests = 0;
};

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

const char* ContentType(const std::string& path) {
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".png")) return "image/png";
  return "text/html; charset=utf-8";
}

void Answer(SoupServerMessage* message, guint status, const char* type, const char* body,
            gsize length) {
  soup_server_message_set_status(message, status, nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Cache-Control",
                               "no-cache");
  soup_server_message_set_response(message, type, SOUP_MEMORY_COPY, body, length);
}

void Handle(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  Site& site = *static_cast<Site*>(data);
  ++site.requests;
  GUri* uri = soup_server_message_get_uri(message);
  const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  const std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "/";

  const bool head = g_strcmp0(soup_server_message_get_method(message), "HEAD") == 0;
  printf("%s %s%s %.6f\n", head ? "probe" : "request", host.c_str(), path.c_str(),
         MonotonicSeconds());
  fflush(stdout);
  if (site.hanging_hosts.contains(host)) {
    // Held until the client gives up; libsoup drops it with the connection.
    soup_server_message_pause(message);
    return;
  }
  if (path == "/loaded") {
    printf("loaded %s %.6f\n", host.c_str(), MonotonicSeconds());
    fflush(stdout);
    soup_server_message_set_status(message, SOUP_STATUS_NO_CONTENT, nullptr);
    return;
  }
  if (site.failing_hosts.contains(host)) {
    Answer(message, SOUP_STATUS_INTERNAL_SERVER_ERROR, "text/html", kServerErrorBody,
           sizeof(kServerErrorBody) - 1);
    return;
  }
  const std::string name = path == "/ClientLogin.aspx" ? "/login.html" : path;
  gchar* contents = nullptr;
  gsize length = 0;
  if (name.find("..") != std::string::npos ||
      !g_file_get_contents((site.page_dir + name).c_str(), &contents, &length, nullptr)) {
    Answer(message, SOUP_STATUS_NOT_FOUND, "text/plain", "Not Found", 9);
    return;
  }
  Answer(message, SOUP_STATUS_OK, ContentType(name), contents, length);
  g_free(contents);
}

struct Context {
  Site site;
  GMainLoop* loop = nullptr;
};

void Execute(Site& site, const std::string& command) {
  if (command.starts_with("fail ")) {
    site.failing_hosts.insert(command.substr(5));
  } else if (command.starts_with("hang ")) {
    site.hanging_hosts.insert(command.substr(5));
  } else if (command.starts_with("serve ")) {
    site.failing_hosts.erase(command.substr(6));
    site.hanging_hosts.erase(command.substr(6));
  } else if (command == "requests") {
    printf("requests %u\n", site.requests);
    site.requests = 0;
  } else {
    fprintf(stderr, "cobalune-bench-site: unknown command: %s\n", command.c_str());
  }
  printf("ok\n");
  fflush(stdout);
}

gboolean OnInput(GIOChannel* channel, GIOCondition condition, gpointer data) {
  Context& context = *static_cast<Context*>(data);
  gchar* line = nullptr;
  const GIOStatus status = (condition & G_IO_IN)
                               ? g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr)
                               : G_IO_STATUS_EOF;
  if (status != G_IO_STATUS_NORMAL) {
    g_free(line);
    g_main_loop_quit(context.loop);
    return G_SOURCE_REMOVE;
  }
  Execute(context.site, g_strstrip(line));
  g_free(line);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "Usage: %s PAGE_DIR\n", argv[0]);
    return 2;
  }
  Context context;
  context.site.page_dir = argv[1];

  SoupServer* server = soup_server_new("server-header", "cobalune-bench-site ", nullptr);
  soup_server_add_handler(server, nullptr, Handle, &context.site, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    fprintf(stderr, "cobalune-bench-site: %s\n", error->message);
    return 1;
  }
  GSList* uris = soup_server_get_uris(server);
  printf("listening on http://127.0.0.1:%d\n", g_uri_get_port(static_cast<GUri*>(uris->data)));
  fflush(stdout);
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

  context.loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), OnInput, &context);
  g_main_loop_run(context.loop);
  g_io_channel_unref(input);
  g_main_loop_unref(context.loop);
  soup_server_disconnect(server);
  g_object_unref(server);
  return 0;
}
