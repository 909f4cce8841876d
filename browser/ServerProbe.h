// Asks servers whether they answer at all: one HEAD request each, through the proxy the engine
// takes too (NetworkProxy.h's ProbeResolver), without cookies, bounded in time. Any HTTP status is
// an answer, a proxy's own (407: it wants a password) too. Reports once: when the first server
// answers, or when every request has failed.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cobalune {

class ServerProbe {
 public:
  // answered: whether any server answered. Not called after the probe is destroyed.
  using Report = std::function<void(bool answered)>;

  // Only http and https addresses are asked; with none, the report comes from the main loop.
  // resolver: the way to the servers; null for GIO's default, the desktop's proxy setting.
  ServerProbe(const std::vector<std::string>& urls, std::chrono::milliseconds limit, Report report,
              GProxyResolver* resolver = nullptr);
  ~ServerProbe();  // cancels the requests still out
  ServerProbe(const ServerProbe&) = delete;
  ServerProbe& operator=(const ServerProbe&) = delete;

  // What the requests in flight share with the probe.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace cobalune
