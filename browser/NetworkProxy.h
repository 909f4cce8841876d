// The office's proxy (ProxyChoice) applied to the engine's network session and to the channel
// probe alike, so that both take the same way to the servers.
#pragma once

#include <gio/gio.h>
#include <webkit/webkit.h>

#include "GRef.h"
#include "ProxyChoice.h"

namespace cobalune {

// Sets the session's proxy: the desktop's own setting for an empty choice (GNOME's settings,
// http_proxy/https_proxy/no_proxy, a PAC address), none for "direct", else the address with its
// hosts to bypass. Call it before the session's first load.
void ApplyProxy(WebKitNetworkSession* session, const ProxyChoice& choice);

// The resolver a libsoup session needs to take the same way as a session ApplyProxy set: none
// for the desktop's setting (a session without one takes GIO's default, the one the engine's
// network process uses, and looks it up only when it first sends: loading GIO's proxy modules
// would hold up the start), else a simple resolver of the address or of "direct://".
GRef<GProxyResolver> ProbeResolver(const ProxyChoice& choice);

}  // namespace cobalune
