// cobalune-bench-site: the product site as the benchmark sees it, reached as the HTTP proxy
// (http_proxy, and https_proxy for https) like the mock site of the tests.
//   cobalune-bench-site PAGE_DIR [--socket FD] [--tls CERT KEY [--http2]]
// Listens on 127.0.0.1, or on the listening socket FD it is given (one in a network namespace of
// its own, behind a link with a delay). Every host serves the files of PAGE_DIR:
// /ClientLogin.aspx is PAGE_DIR/login.html, any other path is the file of that name
// (/css/login.css is PAGE_DIR/css/login.css). A request for /loaded, which the page's load
// handler makes, answers 204. With --tls, a CONNECT to port 443 of a name on the certificate CERT
// (PEM, its key in KEY) opens a tunnel to the site itself, where TLS ends and the same pages are
// served over HTTP/1.1; a CONNECT anywhere else is refused (403), so nothing goes further. With
// --http2 the tunnel leads on to a TLS server of the site's own that offers h2 and http/1.1 (as
// libsoup serves HTTP/2 only there); the site sees the handshake pass by, its version and ALPN
// stay unknown (tls ID ? ? SECONDS), and the requests say which HTTP they came over.
// Connections and requests are reported on stdout as they arrive, ID numbering the connections:
//   connection ID SECONDS         a TCP connection accepted (the client's handshake done)
//   tunnel ID HOST:PORT SECONDS   a CONNECT on connection ID
//   refused ID HOST:PORT SECONDS  a CONNECT the site does not tunnel
//   hello ID SECONDS              the client's first TLS bytes in the tunnel (its ClientHello)
//   tls ID VERSION ALPN SECONDS   the TLS handshake done (VERSION 1.2, 1.3 or ?; ALPN or -)
//   tls-failed ID SECONDS MESSAGE the TLS handshake failed (the client gave it up or refused)
//   request HOSTPATH SECONDS ID HTTP   every request but HEAD and CONNECT (HTTP 1.1 or 2)
//   probe HOSTPATH SECONDS ID HTTP     a HEAD request (a server's reachability asked)
//   loaded HOST SECONDS           the /loaded request
// SECONDS on CLOCK_MONOTONIC, the clock of the program that reads the report. Commands on stdin,
// one a line, each acknowledged with "ok":
//   fail HOST   HOST answers 500 with a short body from now on
//   hang HOST   HOST takes every request and never answers, from now on
//   serve HOST  HOST serves the page again
//   requests    prints "requests N", how many requests arrived since the last count
// The program ends when stdin closes.
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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
  SoupServer* server = nullptr;
  // Without one, no tunnels.
  GTlsCertificate* certificate = nullptr;
  std::set<std::string> certificate_names;
  unsigned connections = 0;
  // With --http2, the port of the TLS server the tunnels lead to.
  int tls_port = 0;
  // The connection of a request, by the client's address and port: the server's messages name
  // the peer, not the connection the site accepted.
  std::map<std::string, unsigned> connection_of_peer;
};

// A tunnel on its way to its TLS handshake.
struct Tunnel {
  Site* site;
  unsigned id;
  GIOStream* stream;
  GSocketAddress* local;
  GSocketAddress* remote;
};

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string PeerKey(GSocketAddress* address) {
  if (!G_IS_INET_SOCKET_ADDRESS(address)) return "";
  GInetSocketAddress* inet = G_INET_SOCKET_ADDRESS(address);
  gchar* text = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
  std::string key = std::string(text) + ":" + std::to_string(g_inet_socket_address_get_port(inet));
  g_free(text);
  return key;
}

unsigned ConnectionOf(const Site& site, SoupServerMessage* message) {
  const auto found =
      site.connection_of_peer.find(PeerKey(soup_server_message_get_remote_address(message)));
  return found == site.connection_of_peer.end() ? 0 : found->second;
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

void Accept(Site& site, GIOStream* stream, GSocketAddress* local, GSocketAddress* remote) {
  GError* error = nullptr;
  if (!soup_server_accept_iostream(site.server, stream, local, remote, &error)) {
    fprintf(stderr, "cobalune-bench-site: %s\n", error->message);
    g_error_free(error);
  }
}

void OnHandshake(GObject* source, GAsyncResult* result, gpointer data) {
  auto* tunnel = static_cast<Tunnel*>(data);
  GTlsConnection* tls = G_TLS_CONNECTION(source);
  GError* error = nullptr;
  if (g_tls_connection_handshake_finish(tls, result, &error)) {
    const GTlsProtocolVersion version = g_tls_connection_get_protocol_version(tls);
    const char* alpn = g_tls_connection_get_negotiated_protocol(tls);
    printf("tls %u %s %s %.6f\n", tunnel->id,
           version == G_TLS_PROTOCOL_VERSION_TLS_1_3   ? "1.3"
           : version == G_TLS_PROTOCOL_VERSION_TLS_1_2 ? "1.2"
                                                       : "?",
           alpn ? alpn : "-", MonotonicSeconds());
    Accept(*tunnel->site, G_IO_STREAM(tls), tunnel->local, tunnel->remote);
  } else {
    printf("tls-failed %u %.6f %s\n", tunnel->id, MonotonicSeconds(), error->message);
    g_error_free(error);
  }
  fflush(stdout);
  g_object_unref(tls);
  g_object_unref(tunnel->stream);
  g_object_unref(tunnel->local);
  g_object_unref(tunnel->remote);
  delete tunnel;
}

// Starts the handshake once the client's first bytes are there, so that the report tells when its
// ClientHello came.
gboolean OnClientHello(GObject*, gpointer data) {
  auto* tunnel = static_cast<Tunnel*>(data);
  printf("hello %u %.6f\n", tunnel->id, MonotonicSeconds());
  fflush(stdout);
  GError* error = nullptr;
  GIOStream* tls = g_tls_server_connection_new(tunnel->stream, tunnel->site->certificate, &error);
  if (!tls) {
    fprintf(stderr, "cobalune-bench-site: %s\n", error->message);
    g_error_free(error);
    g_object_unref(tunnel->stream);
    g_object_unref(tunnel->local);
    g_object_unref(tunnel->remote);
    delete tunnel;
    return G_SOURCE_REMOVE;
  }
  const gchar* protocols[] = {"http/1.1", nullptr};
  g_tls_connection_set_advertised_protocols(G_TLS_CONNECTION(tls), protocols);
  g_tls_connection_handshake_async(G_TLS_CONNECTION(tls), G_PRIORITY_DEFAULT, nullptr, OnHandshake,
                                   tunnel);
  return G_SOURCE_REMOVE;
}

// A tunnel carried on to the site's own TLS server: the bytes both ways as they come, the
// client's first two flights reported as its ClientHello and the end of its handshake (in TLS
// 1.3 the client's Finished is the second).
struct Relay {
  Site* site;
  unsigned id;
  GIOStream* client;
  GIOStream* server;
  GCancellable* cancellable = g_cancellable_new();
  unsigned flights = 0;
  int open_directions = 2;
};

struct Direction {
  Relay* relay;
  GInputStream* from;
  GOutputStream* to;
  bool from_client;
  char buffer[16384];
};

void Pump(Direction* direction);

// Either side's end ends the tunnel: the other direction's read or write is cancelled, and the
// last direction to end closes both.
void EndDirection(Direction* direction) {
  Relay* relay = direction->relay;
  delete direction;
  g_cancellable_cancel(relay->cancellable);
  if (--relay->open_directions > 0) return;
  g_io_stream_close(relay->client, nullptr, nullptr);
  g_io_stream_close(relay->server, nullptr, nullptr);
  g_object_unref(relay->client);
  g_object_unref(relay->server);
  g_object_unref(relay->cancellable);
  delete relay;
}

void OnWritten(GObject* source, GAsyncResult* result, gpointer data) {
  auto* direction = static_cast<Direction*>(data);
  if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr)) {
    EndDirection(direction);
    return;
  }
  Pump(direction);
}

void OnRead(GObject* source, GAsyncResult* result, gpointer data) {
  auto* direction = static_cast<Direction*>(data);
  const gssize length = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
  if (length <= 0) {
    EndDirection(direction);
    return;
  }
  Relay* relay = direction->relay;
  if (direction->from_client && relay->flights < 2) {
    if (relay->flights++ == 0) {
      printf("hello %u %.6f\n", relay->id, MonotonicSeconds());
    } else {
      printf("tls %u ? ? %.6f\n", relay->id, MonotonicSeconds());
    }
    fflush(stdout);
  }
  g_output_stream_write_all_async(direction->to, direction->buffer, length, G_PRIORITY_DEFAULT,
                                  relay->cancellable, OnWritten, direction);
}

void Pump(Direction* direction) {
  g_input_stream_read_async(direction->from, direction->buffer, sizeof direction->buffer,
                            G_PRIORITY_DEFAULT, direction->relay->cancellable, OnRead, direction);
}

void RelayToTlsServer(Site& site, unsigned id, GIOStream* client) {
  GSocketClient* connector = g_socket_client_new();
  GError* error = nullptr;
  GSocketConnection* server = g_socket_client_connect_to_host(
      connector, "127.0.0.1", static_cast<guint16>(site.tls_port), nullptr, &error);
  g_object_unref(connector);
  if (!server) {
    fprintf(stderr, "cobalune-bench-site: %s\n", error->message);
    g_error_free(error);
    g_object_unref(client);
    return;
  }
  g_socket_set_option(g_socket_connection_get_socket(server), IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
  // The TLS server's requests name this end as their peer.
  GSocketAddress* local = g_socket_connection_get_local_address(server, nullptr);
  if (local) {
    site.connection_of_peer[PeerKey(local)] = id;
    g_object_unref(local);
  }
  auto* relay = new Relay{&site, id, client, G_IO_STREAM(server)};
  Pump(new Direction{relay,
                     g_io_stream_get_input_stream(client),
                     g_io_stream_get_output_stream(relay->server),
                     true,
                     {}});
  Pump(new Direction{relay,
                     g_io_stream_get_input_stream(relay->server),
                     g_io_stream_get_output_stream(client),
                     false,
                     {}});
}

// The CONNECT's answer is out: the connection is the tunnel's from here on.
void OnTunnelOpen(SoupServerMessage* message, gpointer data) {
  Site& site = *static_cast<Site*>(data);
  auto* tunnel =
      new Tunnel{&site, ConnectionOf(site, message), nullptr,
                 G_SOCKET_ADDRESS(g_object_ref(soup_server_message_get_local_address(message))),
                 G_SOCKET_ADDRESS(g_object_ref(soup_server_message_get_remote_address(message)))};
  tunnel->stream = soup_server_message_steal_connection(message);
  if (site.tls_port) {
    RelayToTlsServer(site, tunnel->id, tunnel->stream);
    g_object_unref(tunnel->local);
    g_object_unref(tunnel->remote);
    delete tunnel;
    return;
  }
  GInputStream* input = g_io_stream_get_input_stream(tunnel->stream);
  if (G_IS_POLLABLE_INPUT_STREAM(input) &&
      g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(input))) {
    GSource* source =
        g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(input), nullptr);
    g_source_set_callback(source, G_SOURCE_FUNC(OnClientHello), tunnel, nullptr);
    g_source_attach(source, nullptr);
    g_source_unref(source);
  } else {
    OnClientHello(nullptr, tunnel);
  }
}

void Connect(Site& site, SoupServerMessage* message, unsigned id) {
  GUri* uri = soup_server_message_get_uri(message);
  const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  const int port = g_uri_get_port(uri);
  const bool ours = site.certificate && port == 443 && site.certificate_names.contains(host);
  printf("%s %u %s:%d %.6f\n", ours ? "tunnel" : "refused", id, host.c_str(), port,
         MonotonicSeconds());
  fflush(stdout);
  if (!ours) {
    soup_server_message_set_status(message, SOUP_STATUS_FORBIDDEN, nullptr);
    return;
  }
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  g_signal_connect(message, "wrote-body", G_CALLBACK(OnTunnelOpen), &site);
}

void Handle(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  Site& site = *static_cast<Site*>(data);
  const unsigned id = ConnectionOf(site, message);
  const char* method = soup_server_message_get_method(message);
  if (g_strcmp0(method, "CONNECT") == 0) {
    Connect(site, message, id);
    return;
  }
  ++site.requests;
  GUri* uri = soup_server_message_get_uri(message);
  const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  const std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "/";

  const bool head = g_strcmp0(method, "HEAD") == 0;
  printf("%s %s%s %.6f %u %s\n", head ? "probe" : "request", host.c_str(), path.c_str(),
         MonotonicSeconds(), id,
         soup_server_message_get_http_version(message) == SOUP_HTTP_2_0 ? "2" : "1.1");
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

gboolean OnIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  Site& site = *static_cast<Site*>(data);
  GSocketAddress* local = g_socket_connection_get_local_address(connection, nullptr);
  GSocketAddress* remote = g_socket_connection_get_remote_address(connection, nullptr);
  if (!local || !remote) {
    g_clear_object(&local);
    g_clear_object(&remote);
    return TRUE;
  }
  // As libsoup does on the sockets it accepts itself: no flight waits on a delayed ACK.
  g_socket_set_option(g_socket_connection_get_socket(connection), IPPROTO_TCP, TCP_NODELAY, 1,
                      nullptr);
  const unsigned id = ++site.connections;
  site.connection_of_peer[PeerKey(remote)] = id;
  printf("connection %u %.6f\n", id, MonotonicSeconds());
  fflush(stdout);
  Accept(site, G_IO_STREAM(connection), local, remote);
  g_object_unref(local);
  g_object_unref(remote);
  return TRUE;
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

// The certificate and the names it is for, or false.
bool LoadCertificate(Site& site, const char* certificate, const char* key) {
  GError* error = nullptr;
  site.certificate = g_tls_certificate_new_from_files(certificate, key, &error);
  if (!site.certificate) {
    fprintf(stderr, "cobalune-bench-site: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  GPtrArray* names = nullptr;
  g_object_get(site.certificate, "dns-names", &names, nullptr);
  for (guint i = 0; names && i < names->len; ++i) {
    gsize size = 0;
    const auto* name = static_cast<const char*>(
        g_bytes_get_data(static_cast<GBytes*>(g_ptr_array_index(names, i)), &size));
    site.certificate_names.insert(std::string(name, size));
  }
  if (names) g_ptr_array_unref(names);
  return true;
}

// Listens on the socket given, or on 127.0.0.1; the address for the programs' proxy, or empty.
std::string Listen(GSocketListener* listener, int socket_fd) {
  GError* error = nullptr;
  GSocketAddress* address = nullptr;
  g_socket_listener_set_backlog(listener, 128);
  if (socket_fd >= 0) {
    GSocket* socket = g_socket_new_from_fd(socket_fd, &error);
    if (socket && g_socket_listener_add_socket(listener, socket, nullptr, &error)) {
      address = g_socket_get_local_address(socket, &error);
    }
    g_clear_object(&socket);
  } else {
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* wanted = g_inet_socket_address_new(loopback, 0);
    g_socket_listener_add_address(listener, wanted, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                  nullptr, &address, &error);
    g_object_unref(wanted);
    g_object_unref(loopback);
  }
  if (!address) {
    fprintf(stderr, "cobalune-bench-site: %s\n", error ? error->message : "no address");
    g_clear_error(&error);
    return "";
  }
  const std::string text = PeerKey(address);
  g_object_unref(address);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Context context;
  int socket_fd = -1;
  const char* certificate = nullptr;
  const char* key = nullptr;
  bool http2 = false;
  int next = 2;
  for (; next < argc; ++next) {
    if (strcmp(argv[next], "--socket") == 0 && next + 1 < argc) {
      socket_fd = atoi(argv[++next]);
    } else if (strcmp(argv[next], "--tls") == 0 && next + 2 < argc) {
      certificate = argv[++next];
      key = argv[++next];
    } else if (strcmp(argv[next], "--http2") == 0) {
      http2 = true;
    } else {
      break;
    }
  }
  if (argc < 2 || next != argc || (http2 && !certificate)) {
    fprintf(stderr, "Usage: %s PAGE_DIR [--socket FD] [--tls CERT KEY [--http2]]\n", argv[0]);
    return 2;
  }
  context.site.page_dir = argv[1];
  if (certificate && !LoadCertificate(context.site, certificate, key)) return 1;

  context.site.server = soup_server_new("server-header", "cobalune-bench-site ", nullptr);
  soup_server_add_handler(context.site.server, nullptr, Handle, &context.site, nullptr);
  // libsoup keeps a connection alive after a response only while the server listens itself:
  // a port on 127.0.0.1 that nobody is told of. The site's own listener comes below.
  GError* error = nullptr;
  if (!soup_server_listen_local(context.site.server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    fprintf(stderr, "cobalune-bench-site: %s\n", error->message);
    return 1;
  }
  SoupServer* tls_server = nullptr;
  if (http2) {
    // libsoup offers h2 only on a TLS listener of its own, and only when this variable is set.
    g_setenv("SOUP_SERVER_HTTP2", "1", TRUE);
    tls_server = soup_server_new("server-header", "cobalune-bench-site ", "tls-certificate",
                                 context.site.certificate, nullptr);
    soup_server_add_handler(tls_server, nullptr, Handle, &context.site, nullptr);
    if (!soup_server_listen_local(
            tls_server, 0,
            SoupServerListenOptions(SOUP_SERVER_LISTEN_IPV4_ONLY | SOUP_SERVER_LISTEN_HTTPS),
            &error)) {
      fprintf(stderr, "cobalune-bench-site: %s\n", error->message);
      return 1;
    }
    GSList* uris = soup_server_get_uris(tls_server);
    context.site.tls_port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  GSocketService* service = g_socket_service_new();
  const std::string address = Listen(G_SOCKET_LISTENER(service), socket_fd);
  if (address.empty()) return 1;
  g_signal_connect(service, "incoming", G_CALLBACK(OnIncoming), &context.site);
  g_socket_service_start(service);
  printf("listening on http://%s\n", address.c_str());
  fflush(stdout);

  context.loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), OnInput, &context);
  g_main_loop_run(context.loop);
  g_io_channel_unref(input);
  g_main_loop_unref(context.loop);
  g_socket_service_stop(service);
  g_socket_listener_close(G_SOCKET_LISTENER(service));
  g_object_unref(service);
  soup_server_disconnect(context.site.server);
  g_object_unref(context.site.server);
  if (tls_server) {
    soup_server_disconnect(tls_server);
    g_object_unref(tls_server);
  }
  g_clear_object(&context.site.certificate);
  return 0;
}
