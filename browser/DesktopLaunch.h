// The desktop's default browser opening an address, its window brought to the front as when the
// desktop starts a program: the browser gets the desktop's activation token for the display the
// launcher is on, in XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID (on Wayland from a compositor
// that offers xdg-activation, on X the startup notification's id), when its .desktop file says it
// takes one (StartupNotify=true). Without a token neither variable is passed on, so a token the
// launcher itself was started with never reaches the browser. Nor do the launcher's additions to
// the hosts trusted with the desktop's Kerberos ticket (KerberosHosts.h).
//
// The launch is done once the browser has the address (BrowserLaunch.h): its process still runs
// a while after it started, or it ended with status 0, or the program the desktop started over
// D-Bus (DBusActivatable) answered. A process that ends with an error before that is a failed
// launch, as is one that cannot be started.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>

namespace cobalune {

// Runs once, from the main loop, when the browser's program was started and before LaunchDone
// says it took the address; not when the launch fails before anything was started.
using LaunchStarted = std::function<void()>;
// Runs once, from the main loop: with nullptr when the browser took the address, or with why not.
using LaunchDone = std::function<void(const GError* error)>;

// Opens uri in the desktop's default program for its scheme. display may be nullptr (no token).
// settles: how long the browser's process must run to count as the browser (kBrowserSettles).
void OpenInDefaultBrowser(GdkDisplay* display, const std::string& uri,
                          std::chrono::milliseconds settles, LaunchStarted started,
                          LaunchDone done);

}  // namespace cobalune
