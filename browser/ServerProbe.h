// Asks servers whether they answer at all: one HEAD request each, through the default proxy
// settings (the ones the engine uses too), without cookies, bounded in time. Any HTTP status is
// an answer. Reports once: when the first server answers, or when every request has failed.
#pragma once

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
  ServerProbe(const std::vector<std::string>& urls, std::chrono::milliseconds limit, Report report);
  ~ServerProbe();  // cancels the requests still out
  ServerProbe(const ServerProbe&) = delete;
  ServerProbe& operator=(const ServerProbe&) = delete;

  // What the requests in flight share with the probe.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace cobalune
