// Drives the load machine the way the engine layer does, for the machine's tests and its fuzz
// target: named states reached through the engine's usual order of events, named events to
// apply to them, and the decisions written as one line of names.
#pragma once

#include <cstdio>
#include <cstdlib>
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
    if (std::getenv("COBALUNE_FUZZ_TRACE"))
      std::fprintf(stderr, "  %s serial %llu text %s -> %s [%s] %s\n", EventTypeName(event.type),
                   static_cast<unsigned long long>(event.serial), event.text.c_str(),
                   LoadStateName(machine.State()), machine.LastRow(), Names(last).c_str());
    if (!machine.LastRowHeld()) {
      // The action left the load in a state its row of the table does not name.
      std::fprintf(stderr, "the table's row \"%s\" left the load %s after %s\n", machine.LastRow(),
                   LoadStateName(machine.State()), EventTypeName(event.type));
      std::abort();
    }
    // The engine layer reports its spelling of the address right after it asked for the load.
    // The engine's own idea of the address it loads, for its reports of failures.
    if (event.type == EventType::kCommitted) engine_uri = event.text;
    for (const Decision& d : last) {
      if (d.type == DecisionType::kUsePolicy && event.type == EventType::kNavigationPolicy)
        engine_uri = event.text;
      if (d.type == DecisionType::kReloadPage) engine_uri = committed_uri;
      if (d.type == DecisionType::kShowErrorPage) engine_uri = d.text;
    }
    if (event.type == EventType::kCommitted) committed_uri = event.text;
    for (const Decision& d : last) {
      if (d.type != DecisionType::kLoadUri) continue;
      engine_uri = d.text;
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
  // The engine reports the failure of the address it loads, unless told another.
  std::vector<Decision> Fail(EngineFailure failure,
                             LoadOutcome outcome = LoadOutcome::kCannotConnect,
                             const std::string& uri = "") {
    LoadEvent event = Make(EventType::kFailed, machine.EngineLoad());
    event.text = uri.empty() ? engine_uri : uri;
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
  // The server asks for a client certificate, or the token for its PIN.
  std::vector<Decision> CertificateAsked() {
    LoadEvent event = Make(EventType::kPasswordAsked, machine.EngineLoad());
    event.client_certificate = true;
    return Feed(std::move(event));
  }
  // The certificate's question cancelled, by the user or by the launcher (why).
  std::vector<Decision> CertificateRefused(LoadOutcome why = LoadOutcome::kCertificateCancelled) {
    LoadEvent event = Make(EventType::kPasswordAnswered, machine.EngineLoad());
    event.outcome = why;
    return Feed(std::move(event));
  }

  // The engine's usual order up to each named state of a channel's load.
  void Reach(const std::string& state) {
    if (state == "idle") return;
    if (state == "stopped-in-view") {
      // The page's own navigation, the user's click, cancelled by the page with its document in
      // view.
      Reach("complete");
      Do(EventType::kUserInput);
      Policy(kPageLink);
      Do(EventType::kStarted);
      Response(200);
      Commit(kPageLink);
      Fail(EngineFailure::kCancelled);
      return;
    }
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
    if (state == "waiting-for-password" || state == "resumed") {
      Flagged(EventType::kPasswordAsked, false);
      if (state == "resumed") Do(EventType::kPasswordWithdrawn);
      return;
    }
    if (state == "failing" || state == "ending" || state == "error-page") {
      Fail(EngineFailure::kNetwork);
      if (state == "error-page") Do(EventType::kStarted);
      return;
    }
    if (state == "refused") {
      Response(200, false);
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
  std::string engine_uri;     // the address the engine loads, as far as it was told
  std::string committed_uri;  // the document in view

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
