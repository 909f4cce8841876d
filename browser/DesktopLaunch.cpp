#include "DesktopLaunch.h"

#include <gio/gdesktopappinfo.h>
#include <sys/wait.h>

#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "BrowserLaunch.h"
#include "EngineEnvironment.h"
#include "GRef.h"
#include "KerberosHosts.h"

// A launch context that gives the one token the launcher asked for, to a program GLib starts
// over D-Bus (which gets it with the request), and passes a failed start on to the display's
// context that gave it.
#define COBALUNE_TYPE_TOKEN_CONTEXT (cobalune_token_context_get_type())
G_DECLARE_FINAL_TYPE(CobaluneTokenContext, cobalune_token_context, COBALUNE, TOKEN_CONTEXT,
                     GAppLaunchContext)

struct _CobaluneTokenContext {
  GAppLaunchContext parent_instance;
  GAppLaunchContext* desktop;
  char* token;
};

G_DEFINE_TYPE(CobaluneTokenContext, cobalune_token_context, G_TYPE_APP_LAUNCH_CONTEXT)

static char* cobalune_token_context_get_startup_notify_id(GAppLaunchContext* context, GAppInfo*,
                                                          GList*) {
  return g_strdup(COBALUNE_TOKEN_CONTEXT(context)->token);
}

static void cobalune_token_context_launch_failed(GAppLaunchContext* context, const char* id) {
  auto* self = COBALUNE_TOKEN_CONTEXT(context);
  if (id && self->desktop) g_app_launch_context_launch_failed(self->desktop, id);
}

static void cobalune_token_context_finalize(GObject* object) {
  auto* self = COBALUNE_TOKEN_CONTEXT(object);
  g_clear_object(&self->desktop);
  g_free(self->token);
  G_OBJECT_CLASS(cobalune_token_context_parent_class)->finalize(object);
}

static void cobalune_token_context_class_init(CobaluneTokenContextClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = cobalune_token_context_finalize;
  G_APP_LAUNCH_CONTEXT_CLASS(klass)->get_startup_notify_id =
      cobalune_token_context_get_startup_notify_id;
  G_APP_LAUNCH_CONTEXT_CLASS(klass)->launch_failed = cobalune_token_context_launch_failed;
}

static void cobalune_token_context_init(CobaluneTokenContext* self) {
  self->desktop = nullptr;
  self->token = nullptr;
}

namespace cobalune {
namespace {

constexpr const char* kTokenVariables[] = {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"};

// A launch under way. Each main-loop source that may still tell it something holds it.
struct Launch {
  GRef<GAppLaunchContext> desktop;  // the display's, which gave the token
  GCharPtr token;
  LaunchStarted started;
  LaunchDone done;
  BrowserLaunch judge;
  GPid pid = 0;  // the browser's process, once started; the one whose end is judged
  gint64 started_us = 0;
  guint started_source = 0;  // tells `started` from the main loop
  guint settle_timer = 0;
};
using LaunchPtr = std::shared_ptr<Launch>;

gpointer Hold(const LaunchPtr& launch) {
  return new LaunchPtr(launch);
}
void Release(gpointer held) {
  delete static_cast<LaunchPtr*>(held);
}
const LaunchPtr& Held(gpointer held) {
  return *static_cast<LaunchPtr*>(held);
}

std::chrono::milliseconds RunningFor(const Launch& launch) {
  return std::chrono::milliseconds((g_get_monotonic_time() - launch.started_us) / 1000);
}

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

// GLib starts such a program over the session bus, with no process of ours to watch; it answers
// the request instead.
bool StartsOverDBus(GAppInfo* program) {
  if (!G_IS_DESKTOP_APP_INFO(program) ||
      !g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(program), "DBusActivatable"))
    return false;
  const char* id = g_app_info_get_id(program);
  if (!id || !g_str_has_suffix(id, ".desktop")) return false;
  GCharPtr name(g_strndup(id, strlen(id) - strlen(".desktop")));
  if (!g_dbus_is_name(name.get()) || g_dbus_is_unique_name(name.get())) return false;
  auto bus = GRef<GDBusConnection>::Adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  return bus.get() != nullptr;
}

// Tells the outcome, once: the start first when it was not told yet and the browser took the
// address; a failed launch ends the start-up notification the token began.
void Finish(const LaunchPtr& launch, std::optional<LaunchOutcome> outcome, const GError* why) {
  if (!outcome) return;
  if (launch->settle_timer) g_source_remove(std::exchange(launch->settle_timer, 0));
  const bool start_untold = launch->started_source != 0;
  if (start_untold) g_source_remove(std::exchange(launch->started_source, 0));
  // The child watch may hold the launch as long as the browser runs: what the callbacks hold
  // (the application, say) goes now.
  const LaunchStarted started = std::exchange(launch->started, nullptr);
  const LaunchDone done = std::exchange(launch->done, nullptr);
  if (*outcome == LaunchOutcome::kTookAddress) {
    if (start_untold && started) started();
    done(nullptr);
    return;
  }
  if (launch->token) g_app_launch_context_launch_failed(launch->desktop.get(), launch->token.get());
  GErrorPtr fallback;
  if (!why) {
    fallback.reset(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "unknown error"));
    why = fallback.get();
  }
  done(why);
}

// From the main loop, as every outcome is told.
void TellStartedSoon(const LaunchPtr& launch) {
  launch->started_source = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer held) -> gboolean {
        const LaunchPtr& launch = Held(held);
        launch->started_source = 0;
        if (launch->started) launch->started();
        return G_SOURCE_REMOVE;
      },
      Hold(launch), Release);
}

void FinishSoon(const LaunchPtr& launch, std::optional<LaunchOutcome> outcome, GError* why) {
  struct Pending {
    LaunchPtr launch;
    std::optional<LaunchOutcome> outcome;
    GErrorPtr why;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Pending*>(data);
        Finish(pending->launch, pending->outcome, pending->why.get());
        return G_SOURCE_REMOVE;
      },
      new Pending{launch, outcome, GErrorPtr(why)},
      [](gpointer data) { delete static_cast<Pending*>(data); });
}

void OnExited(GPid pid, gint wait_status, gpointer held) {
  g_spawn_close_pid(pid);
  const LaunchPtr& launch = Held(held);
  if (pid != launch->pid) return;
  const ProcessEnd end = WIFEXITED(wait_status) ? ProcessEnd{true, WEXITSTATUS(wait_status)}
                                                : ProcessEnd{false, WTERMSIG(wait_status)};
  GError* why = nullptr;
  g_spawn_check_wait_status(wait_status, &why);
  Finish(launch, launch->judge.Ended(RunningFor(*launch), end), why);
  g_clear_error(&why);
}

gboolean OnSettled(gpointer held) {
  const LaunchPtr& launch = Held(held);
  launch->settle_timer = 0;
  Finish(launch, launch->judge.Running(RunningFor(*launch)), nullptr);
  return G_SOURCE_REMOVE;
}

// Called during the launch for each process GLib starts (one for one address). The first is the
// browser; every one is reaped when it ends.
void OnSpawned(GDesktopAppInfo*, GPid pid, gpointer held) {
  const LaunchPtr& launch = Held(held);
  g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, OnExited, Hold(launch), Release);
  if (launch->pid) return;
  launch->pid = pid;
  launch->started_us = g_get_monotonic_time();
  TellStartedSoon(launch);
  launch->settle_timer =
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(launch->judge.Settles().count()),
                         OnSettled, Hold(launch), Release);
}

void OnActivated(GObject* program, GAsyncResult* result, gpointer held) {
  const LaunchPtr launch = Held(held);
  Release(held);
  GError* why = nullptr;
  const bool opened = g_app_info_launch_uris_finish(G_APP_INFO(program), result, &why);
  Finish(launch, launch->judge.ActivationAnswered(opened), why);
  g_clear_error(&why);
}

}  // namespace

void OpenInDefaultBrowser(GdkDisplay* display, const std::string& uri,
                          std::chrono::milliseconds settles, LaunchStarted started,
                          LaunchDone done) {
  auto launch = std::make_shared<Launch>();
  launch->started = std::move(started);
  launch->done = std::move(done);
  launch->judge = BrowserLaunch(settles);
  const GRef<GAppInfo> program = DefaultFor(uri);
  if (!program) {
    FinishSoon(launch, launch->judge.StartFailed(),
               g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                           "no program is the default for this kind of address"));
    return;
  }
  if (display && TakesToken(program.get())) {
    // The token is asked for here, once: GLib would put only DESKTOP_STARTUP_ID in the
    // browser's environment, and only from GLib 2.76 on XDG_ACTIVATION_TOKEN too.
    launch->desktop = GRef<GAppLaunchContext>::Adopt(
        G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    auto file = GRef<GFile>::Adopt(g_file_new_for_uri(uri.c_str()));
    GList files{file.get(), nullptr, nullptr};
    launch->token = GCharPtr(
        g_app_launch_context_get_startup_notify_id(launch->desktop.get(), program.get(), &files));
  }
  GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
  if (StartsOverDBus(program.get())) {
    // The token goes with the request. Without one, no context at all: GLib would report a
    // failed request as a failed start with no token, which it takes for a fault.
    GRef<GAppLaunchContext> carrier;
    if (launch->token) {
      auto* context = COBALUNE_TOKEN_CONTEXT(g_object_new(COBALUNE_TYPE_TOKEN_CONTEXT, nullptr));
      context->desktop = G_APP_LAUNCH_CONTEXT(g_object_ref(launch->desktop.get()));
      context->token = g_strdup(launch->token.get());
      carrier = GRef<GAppLaunchContext>::Adopt(G_APP_LAUNCH_CONTEXT(context));
      launch->token.reset();  // the context ends the start-up notification of a failure
    }
    TellStartedSoon(launch);
    g_app_info_launch_uris_async(program.get(), &uris, carrier.get(), nullptr, OnActivated,
                                 Hold(launch));
    return;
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
  // Nor does it inherit what the launcher set for the engine's processes alone.
  for (const std::string& name : VariablesSetForEngine())
    g_app_launch_context_unsetenv(context.get(), name.c_str());
  if (!G_IS_DESKTOP_APP_INFO(program.get())) {
    // Not a program of the desktop's own files: started as GLib starts it, unwatched.
    GError* why = nullptr;
    const bool ok = g_app_info_launch_uris(program.get(), &uris, context.get(), &why);
    FinishSoon(launch, ok ? launch->judge.StartedWithoutProcess() : launch->judge.StartFailed(),
               why);
    return;
  }
  // Not reaped by GLib: the child watch hears how the browser's process ends.
  GError* why = nullptr;
  LaunchPtr during_call = launch;  // what the pid callback is given; it runs during the call
  const gboolean ok = g_desktop_app_info_launch_uris_as_manager(
      G_DESKTOP_APP_INFO(program.get()), &uris, context.get(),
      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, OnSpawned,
      &during_call, &why);
  if (!ok)
    FinishSoon(launch, launch->judge.StartFailed(), why);
  else if (!launch->pid)
    FinishSoon(launch, launch->judge.StartedWithoutProcess(), nullptr);
}

}  // namespace cobalune
