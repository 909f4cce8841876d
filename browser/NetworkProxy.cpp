/*
 * Turns one ProxyChoice into proxy settings on a WebKit session and into a GIO resolver for a
 * libsoup session. Both functions switch on the same mode and take the bypass hosts from the same
 * helper, so a change to one needs its match in the other. The host array only borrows the
 * choice's strings, for the length of one call.
 */
#include "NetworkProxy.h"

#include <memory>
#include <vector>

namespace cobalune {
namespace {

constexpr char kDirect[] = "direct://";

struct ProxySettingsFree {
  void operator()(WebKitNetworkProxySettings* settings) const {
    webkit_network_proxy_settings_free(settings);
  }
};

// The hosts as a NULL-terminated array that lives as long as the choice.
std::vector<const char*> IgnoreHostArray(const ProxyChoice& choice) {
  std::vector<const char*> hosts;
  for (const std::string& host : choice.ignore_hosts) hosts.push_back(host.c_str());
  // With no hosts the array holds just this terminator, so data() still points to a valid, empty
  // list.
  hosts.push_back(nullptr);
  return hosts;
}

}  // namespace

void ApplyProxy(WebKitNetworkSession* session, const ProxyChoice& choice) {
  switch (choice.mode) {
    case ProxyChoice::Mode::kDesktop:
      // The session's own default: nothing to tell the network process.
      return;
    case ProxyChoice::Mode::kDirect:
      webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY,
                                                nullptr);
      return;
    case ProxyChoice::Mode::kAddress: {
      const std::vector<const char*> hosts = IgnoreHostArray(choice);
      const std::unique_ptr<WebKitNetworkProxySettings, ProxySettingsFree> settings(
          webkit_network_proxy_settings_new(choice.address.c_str(), hosts.data()));
      webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                settings.get());
      return;
    }
  }
}

GRef<GProxyResolver> ProbeResolver(const ProxyChoice& choice) {
  switch (choice.mode) {
    case ProxyChoice::Mode::kDesktop:
      // Leads to the empty reference below; given a null resolver, ServerProbe leaves the
      // proxy-resolver option out.
      break;
    case ProxyChoice::Mode::kDirect:
      return GRef<GProxyResolver>::Adopt(g_simple_proxy_resolver_new(kDirect, nullptr));
    case ProxyChoice::Mode::kAddress: {
      std::vector<const char*> hosts = IgnoreHostArray(choice);
      // GIO's signature wants non-const strings but copies the list, so the borrowed pointers may
      // go on return.
      return GRef<GProxyResolver>::Adopt(
          g_simple_proxy_resolver_new(choice.address.c_str(), const_cast<char**>(hosts.data())));
    }
  }
  return {};
}

}  // namespace cobalune
