// The office's proxy, as [System] Proxy and ProxyIgnoreHosts of config.ini choose it: the
// desktop's own setting (the default), no proxy at all, or one proxy's address.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cobalune {

struct ProxyChoice {
  enum class Mode {
    kDesktop,  // Proxy= empty: as the desktop says (GNOME's settings, http_proxy, ...)
    kDirect,   // Proxy=direct: every connection goes straight to its server
    kAddress,  // Proxy=scheme://host:port
  };
  Mode mode = Mode::kDesktop;
  // For kAddress: "http://host:port", "https://host:port" or "socks5://host:port", the scheme in
  // lower case, the port in plain decimal.
  std::string address;
  // Hosts reached without the proxy (kAddress only), as the list gave them.
  std::vector<std::string> ignore_hosts;

  bool operator==(const ProxyChoice&) const = default;
};

// Proxy: empty, "direct", or http, https or socks5 "://", a host name, IPv4 address or [IPv6]
// address, ":" and a port from 1 to 65535, with at most a "/" after it. Letter case is ignored in
// the scheme and in "direct"; blanks around the value are ignored. Anything else (no port, a user
// or password, a path or query, blanks inside, another scheme) throws
// EConvertError("'<text>' is not a valid proxy address"), the text with the password of a
// "user:password@" shown as "***": a password must not sit in config.ini, nor show in messages.
// ignore_hosts: comma-separated, blanks around each item and empty items ignored.
ProxyChoice ParseProxyChoice(std::string_view proxy, std::string_view ignore_hosts);

}  // namespace cobalune
