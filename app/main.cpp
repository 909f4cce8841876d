// The launcher's entry: configuration first, then the login window as the application's main
// window, then the main loop until that window closes; shutdown in the reverse order.
#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "AppearanceFollower.h"
#include "DesktopIdentity.h"
#include "EngineAllocator.h"
#include "ErrorBox.h"
#include "GRef.h"
#include "KerberosHosts.h"
#include "MainWindow.h"
#include "NetworkProxy.h"
#include "RenderingChoice.h"
#include "Utils.h"

namespace {

constexpr char kApplicationTitle[] = "Cobalune";

// What the activation handler needs from main.
struct Launcher {
  cobalune::Settings& settings;
  std::unique_ptr<cobalune::AppearanceFollower> appearance;
  std::unique_ptr<cobalune::MainWindow> login;
};

void OnActivate(GtkApplication* application, Launcher* launcher) {
  if (launcher->login) return;  // one login window per process
  // The desktop's dark style and text size, asked for now and applied when they come: the
  // window does not wait for them.
  launcher->appearance = std::make_unique<cobalune::AppearanceFollower>(gdk_display_get_default());
  // The office's proxy, before the login window starts the session's first load.
  cobalune::ApplyProxy(webkit_network_session_get_default(), launcher->settings.Proxy);
  launcher->login = std::make_unique<cobalune::MainWindow>(application, launcher->settings);
  cobalune::JoinDesktopApplication(launcher->login->Window());
  launcher->login->Show();
}

// Ends the windows still open (message boxes, say): each was made while the application ran,
// and none is to be torn down after it.
void DestroyRemainingWindows() {
  GListModel* toplevels = gtk_window_get_toplevels();
  std::vector<cobalune::GRef<GtkWindow>> windows;
  for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n; ++i)
    windows.push_back(cobalune::GRef<GtkWindow>::Adopt(
        static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i))));
  for (const auto& window : windows) gtk_window_destroy(window.get());
}

}  // namespace

int main(int, char** argv) {
  // The program's settings, for every window that uses them; they outlive all windows.
  cobalune::Settings settings;
  try {
    cobalune::InitializeUtils(settings);
  } catch (const std::exception& error) {
    return cobalune::ReportStartupError(error);
  }
  // Before GTK and WebKit start, which read the renderer choice and the hosts trusted with the
  // desktop's Kerberos ticket once.
  cobalune::ChooseRendering();
  cobalune::TuneEngineAllocator();
  cobalune::TrustHostsWithDesktopTicket(cobalune::ParseListText(settings.ChannelUrlsText),
                                        settings.KerberosHosts);

  g_set_prgname("cobalune");
  g_set_application_name(kApplicationTitle);
  GtkApplication* application =
      gtk_application_new(cobalune::kDesktopAppId, G_APPLICATION_NON_UNIQUE);
  Launcher launcher{settings, nullptr, nullptr};
  g_signal_connect(application, "activate", G_CALLBACK(OnActivate), &launcher);

  // The launcher takes no command-line options.
  char* program_only[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(application), 1, program_only);

  // The login window ends with its settings dialog, then whatever else is open, all before the
  // application and before main returns.
  launcher.login.reset();
  DestroyRemainingWindows();
  launcher.appearance.reset();
  g_object_unref(application);
  cobalune::FinalizeUtils(settings);
  return status;
}
