// Drives the load machine the way the engine layer does, for the machine's tests and its fuzz
// target: named states reached through the engine's usual order of events, named events to
// apply to them, and the decisions written as one line of names.
#pragma once

#include <string>
#include <vector>

#include "LoadMachine.h"

namespace cobalune::test {

inline const std::string kChannel = "http://www.cobalune.com/ClientLogin.aspx";
inline const std::string kOtherChannel = "http://www.cobalune.net/ClientLogin.aspx";
inline const std::string kPageLink = "http://www.cobalune.com/next.aspx";

class LoadMachineDriver {
 public:
  explicit LoadMachineDriver(bool draws_error_pages = true) : machine(draws_error_pages) {}

  // Feeds an event about the load the engine runs (or, for a reply, the current load) and keeps
  // the decisions. The clock moves on by 100 ms at each event.
  std::vector<Decision> Feed(LoadEvent event) {
    event.now_ms = (clock_ms += 100);
    last = machine.Handle(event);
    // The engine layer reports its spelling of the address right after it asked for the load.
    for (const Decision& d : last) {
      if (d.type != DecisionType::kLoadUri) continue;
      LoadEvent asked = Make(EventType::kLoadAsked, d.serial);
      asked.text = d.text;
      machine.Handle(asked);
    }
    return last;
  }
  std::vector<Decision> Do(EventType type, LoadSerial serial = 0) {
    LoadEvent event;
    event.type = type;
    event.serial = serial ? serial : Reply(type) ? machine.Current() : machine.EngineLoad();
    return Feed(std::move(event));
  }
  std::vector<Decision> Navigate(const std::string& url = kChannel,
                                 SilenceWait wait = SilenceWait::kMayGiveUpEarly) {
    LoadEvent event = Make(EventType::kNavigate);
    event.text = url;
    event.wait = wait;
    event.flag = true;
    return Feed(std::move(event));
  }
  std::vector<Decision> Policy(const std::string& url, bool redirect = false,
                               bool back_forward = false, bool reload = false) {
    LoadEvent event = Make(EventType::kNavigationPolicy, machine.EngineLoad());
    event.text = url;
    event.redirect = redirect;
    event.back_forward = back_forward;
    event.reload = reload;
    return Feed(std::move(event));
  }
  std::vector<Decision> Response(int status, bool shows = true, uint64_t length = 2000) {
    LoadEvent event = Make(EventType::kResponse, machine.EngineLoad());
    event.text = kChannel;
    event.status = status;
    event.flag = shows;
    event.length = length;
    return Feed(std::move(event));
  }
  std::vector<Decision> Fail(EngineFailure failure,
                             LoadOutcome outcome = LoadOutcome::kCannotConnect) {
    LoadEvent event = Make(EventType::kFailed, machine.EngineLoad());
    event.text = kChannel;
    event.failure = failure;
    event.outcome = outcome;
    return Feed(std::move(event));
  }
  std::vector<Decision> Commit(const std::string& url = kChannel) {
    LoadEvent event = Make(EventType::kCommitted, machine.EngineLoad());
    event.text = url;
    return Feed(std::move(event));
  }
  std::vector<Decision> Title(const std::string& title, LoadSerial serial = 0) {
    LoadEvent event = Make(EventType::kTitleRead, serial ? serial : machine.Current());
    event.text = title;
    return Feed(std::move(event));
  }
  std::vector<Decision> Flagged(EventType type, bool flag) {
    LoadEvent event = Make(type, machine.EngineLoad());
    event.flag = flag;
    return Feed(std::move(event));
  }

  // The engine's usual order up to each named state of a channel's load.
  void Reach(const std::string& state) {
    if (state == "idle") return;
    if (state == "replacing") {
      // Another channel asked for over a page in view.
      Reach("complete");
      Navigate(kOtherChannel);
      return;
    }
    Navigate();
    if (state == "asked") return;
    if (state == "stopped-before-start") {
      Flagged(EventType::kStop, false);
      return;
    }
    Policy(kChannel);
    Do(EventType::kStarted);
    if (state == "started") return;
    if (state == "waiting-for-password") {
      Flagged(EventType::kPasswordAsked, false);
      return;
    }
    if (state == "failing" || state == "ending") {
      Fail(EngineFailure::kNetwork);
      return;
    }
    if (state == "stopped") {
      Flagged(EventType::kStop, true);
      return;
    }
    Response(200);
    if (state == "answered") return;
    Commit();
    if (state == "committed") return;
    Do(EventType::kMainResourceArrived);
    if (state == "judging") return;
    Title("Cobalune 登录");
  }

  // The decisions' names, logs left out: "watch-stop error-page".
  static std::string Names(const std::vector<Decision>& decisions) {
    std::string names;
    for (const Decision& d : decisions) {
      if (d.type == DecisionType::kLog) continue;
      if (!names.empty()) names += ' ';
      names += DecisionTypeName(d.type);
    }
    return names;
  }
  // The log lines among them.
  static std::vector<std::string> Logs(const std::vector<Decision>& decisions) {
    std::vector<std::string> lines;
    for (const Decision& d : decisions)
      if (d.type == DecisionType::kLog) lines.push_back(d.text);
    return lines;
  }

  static LoadEvent Make(EventType type, LoadSerial serial = 0) {
    LoadEvent event;
    event.type = type;
    event.serial = serial;
    return event;
  }

  LoadMachine machine;
  std::vector<Decision> last;
  int64_t clock_ms = 0;

 private:
  static bool Reply(EventType type) {
    switch (type) {
      case EventType::kMainResourceArrived:
      case EventType::kBodyMeasured:
      case EventType::kTitleRead:
      case EventType::kCompleteNow:
      case EventType::kSilent:
      case EventType::kFrozen:
      case EventType::kPageAnswered:
      case EventType::kPageSilent:
        return true;
      default:
        return false;
    }
  }
};

}  // namespace cobalune::test
