// cobalune-mock-site: serves the mock product site on 127.0.0.1 until killed.
//   cobalune-mock-site [--port N] [--proxy-auth] [--answer HOST=KIND]...
// KIND: login, refuse, 404, 500, not-found-title, hang, stall, cut, slow:SECONDS, freeze, auth.
// Point http_proxy at the printed address to reach the product's domains through it. auth and
// --proxy-auth (the proxy asks for a password) accept the user "demo" with the password "demo".
#include <glib.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "MockSite.h"

namespace {

// Returns 2 so that main can report a bad argument and exit in one statement; --help drops that
// value and exits with 0. The text goes to stderr in both cases.
int Usage(const char* message) {
  fprintf(stderr,
          "%s\nUsage: cobalune-mock-site [--port N] [--proxy-auth] [--answer HOST=KIND]...\n"
          "KIND: login, refuse, 404, 500, not-found-title, hang, stall, cut, slow:SECONDS,\n"
          "      freeze (a login page whose script never yields),\n"
          "      auth (the server asks for a password: 401)\n"
          "--proxy-auth: as a proxy, asks for a password (407) before it answers\n"
          "Passwords asked for: user \"%s\", password \"%s\"\n",
          message, std::string(cobalune::MockSite::kDefaultUser).c_str(),
          std::string(cobalune::MockSite::kDefaultPassword).c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t port = 0;
  bool proxy_auth = false;
  struct HostAnswer {
    std::string host;
    cobalune::MockSite::Answer answer;
    std::chrono::milliseconds delay;
  };
  // Collected first because the site can only be built once the port is known, so options may come
  // in any order.
  std::vector<HostAnswer> answers;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Checked ahead of both branches, so their ++i never steps past the last argument.
    if ((arg == "--port" || arg == "--answer") && i + 1 >= argc)
      return Usage("missing value after an option");
    if (arg == "--port") {
      const std::string_view value = argv[++i];
      unsigned number = 0;
      // Parsing stops at the first non-digit, so "80x" leaves end short of the value's end and is
      // refused; an empty value or "-1" sets error, and 65536 parses but fails the range check.
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
      if (error != std::errc() || end != value.data() + value.size() || number > 65535)
        return Usage("--port needs a number from 0 to 65535");
      port = static_cast<uint16_t>(number);
    } else if (arg == "--answer") {
      const std::string_view value = argv[++i];
      const size_t equals = value.find('=');
      cobalune::MockSite::Answer answer;
      std::chrono::milliseconds delay{0};
      if (equals == std::string_view::npos || equals == 0 ||
          !cobalune::ParseMockAnswer(value.substr(equals + 1), answer, delay))
        return Usage("--answer needs HOST=KIND");
      answers.push_back({std::string(value.substr(0, equals)), answer, delay});
    } else if (arg == "--proxy-auth") {
      proxy_auth = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage("Serves the mock Cobalune site on 127.0.0.1.");
      return 0;
    } else {
      return Usage("unknown argument");
    }
  }

  try {
    cobalune::MockSite site(port);
    // Applied before the loop runs, so no request is handled with only part of the setup.
    for (const auto& entry : answers) site.SetAnswer(entry.host, entry.answer, entry.delay);
    site.SetProxyAuth(proxy_auth);
    // With port 0 this line is how the caller learns which port was picked.
    printf("listening on %s\n", site.BaseUrl().c_str());
    // Piped output is usually block-buffered, and the loop below blocks, so without the flush a
    // waiting script might never see the address.
    fflush(stdout);
    // A null context means the default one, which the site also serves on here.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
  } catch (const std::exception& error) {
    fprintf(stderr, "cobalune-mock-site: %s\n", error.what());
    return 1;
  }
  return 0;
}
