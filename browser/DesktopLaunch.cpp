#include "DesktopLaunch.h"

#include <gio/gdesktopappinfo.h>

#include <memory>
#include <optional>

#include "GRef.h"
#include "KerberosHosts.h"

namespace cobalune {
namespace {

constexpr const char* kTokenVariables[] = {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"};

// A launch under way.
struct Launch {
  GRef<GAppLaunchContext> desktop;  // the display's, which gave the token
  GCharPtr token;
  LaunchDone done;
};

GRef<GAppInfo> DefaultFor(const std::string& uri) {
  GCharPtr scheme(g_uri_parse_scheme(uri.c_str()));
  if (!scheme) return {};
  return GRef<GAppInfo>::Adopt(g_app_info_get_default_for_uri_scheme(scheme.get()));
}

// As the desktop's own launchers do: only a program that says it takes part in start-up
// notification gets a token.
bool TakesToken(GAppInfo* program) {
  return G_IS_DESKTOP_APP_INFO(program) &&
         g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(program),
                                        G_KEY_FILE_DESKTOP_KEY_STARTUP_NOTIFY);
}

void OnLaunched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    if (!error) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "unknown error");
    // Ends the start-up notification the token began.
    if (launch->token)
      g_app_launch_context_launch_failed(launch->desktop.get(), launch->token.get());
  }
  launch->done(error);
  g_clear_error(&error);
}

}  // namespace

void OpenInDefaultBrowser(GdkDisplay* display, const std::string& uri, LaunchDone done) {
  auto launch = std::make_unique<Launch>();
  launch->done = std::move(done);
  const GRef<GAppInfo> program = DefaultFor(uri);
  if (display && program && TakesToken(program.get())) {
    // The token is asked for here, once: GLib would put only DESKTOP_STARTUP_ID in the
    // browser's environment, and only from GLib 2.76 on XDG_ACTIVATION_TOKEN too.
    launch->desktop = GRef<GAppLaunchContext>::Adopt(
        G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    auto file = GRef<GFile>::Adopt(g_file_new_for_uri(uri.c_str()));
    GList files{file.get(), nullptr, nullptr};
    launch->token = GCharPtr(
        g_app_launch_context_get_startup_notify_id(launch->desktop.get(), program.get(), &files));
  }
  // A context of its own carries the token: one that asks no second token of the display.
  auto context = GRef<GAppLaunchContext>::Adopt(g_app_launch_context_new());
  for (const char* variable : kTokenVariables) {
    if (launch->token)
      g_app_launch_context_setenv(context.get(), variable, launch->token.get());
    else
      g_app_launch_context_unsetenv(context.get(), variable);
  }
  // The browser trusts the hosts the desktop trusts with the Kerberos ticket, not the launcher's.
  if (const std::optional<std::string> desktop = DesktopTrustedUris()) {
    if (desktop->empty())
      g_app_launch_context_unsetenv(context.get(), kTrustedUrisVariable);
    else
      g_app_launch_context_setenv(context.get(), kTrustedUrisVariable, desktop->c_str());
  }
  g_app_info_launch_default_for_uri_async(uri.c_str(), context.get(), nullptr, OnLaunched,
                                          launch.release());
}

}  // namespace cobalune
