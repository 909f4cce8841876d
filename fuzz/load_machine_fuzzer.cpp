// The load machine under any order of events, stale serials among them: the program's calls,
// the engine's reports and the watches' verdicts, each byte choosing one. After each event:
// a stale reply changes nothing; no load waits for a password while it is watched for silence;
// no load completes twice; no load of the program's goes to a page process it is ending because
// the page does not answer. At the end the engine behaves, answering what the machine asked, and
// the load the window waits for ends in exactly one document (a page or an error page), or was
// stopped by the user: never in silence.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "LoadMachineDriver.h"

namespace {

using namespace cobalune;
using test::LoadMachineDriver;

struct Run {
  LoadMachineDriver driver;
  std::map<LoadSerial, int> completions;  // kDocumentComplete by load
  std::vector<Decision> asked;            // replies the machine waits for
  bool watch_active = false;
  // The machine ends the page's process; the engine has not reported its end yet.
  bool ending = false;
  // The machine refused the answer of this load: the engine then fails it as a policy stop.
  LoadSerial refused = 0;

  explicit Run(bool draws) : driver(draws) {}

  void Note(const std::vector<Decision>& decisions) {
    for (const Decision& d : decisions) {
      switch (d.type) {
        case DecisionType::kDocumentComplete:
          FUZZ_CHECK(++completions[d.serial] == 1);
          break;
        case DecisionType::kWatchStart:
          watch_active = true;
          break;
        case DecisionType::kWatchStop:
          watch_active = false;
          break;
        case DecisionType::kEndPageProcess:
          ending = true;
          break;
        case DecisionType::kLoadUri:
        case DecisionType::kReloadPage:
          FUZZ_CHECK(!ending && "a load sent to a page process that does not answer");
          break;
        case DecisionType::kReadTitle:
        case DecisionType::kMeasureBody:
        case DecisionType::kCompleteLater:
          asked.push_back(d);
          break;
        default:
          break;
      }
    }
    FUZZ_CHECK(!(driver.machine.WaitsForPassword() && watch_active));
    FUZZ_CHECK(watch_active == driver.machine.Watched() || !driver.machine.Watched());
  }

  // The silence watch's verdict: it stops itself as it gives the load up.
  void Silent() {
    if (driver.machine.Watched()) watch_active = false;
    Note(driver.Do(EventType::kSilent));
  }

  // A reply or verdict about a load that is not current: nothing changes.
  void Stale(EventType type, LoadSerial serial) {
    const LoadSerial current = driver.machine.Current();
    const LoadState state = driver.machine.State();
    const DocumentFacts before = driver.machine.Document();
    const std::vector<Decision> decisions = driver.Do(type, serial);
    FUZZ_CHECK(decisions.empty());
    FUZZ_CHECK(driver.machine.Current() == current && driver.machine.State() == state);
    FUZZ_CHECK(driver.machine.Document().title == before.title);
  }

  void Random(uint8_t byte, uint8_t arg) {
    const bool flag = arg & 1;
    const std::string url = (arg & 2) ? test::kOtherChannel : test::kChannel;
    switch (byte % 29) {
      case 0:
        Note(driver.Navigate(url, flag ? SilenceWait::kFullBound : SilenceWait::kMayGiveUpEarly));
        break;
      case 1:
        Note(driver.Navigate("about:blank"));
        break;
      case 2:
        Note(driver.Do(EventType::kReload));
        break;
      case 3:
        Note(driver.Flagged(EventType::kStop, flag));
        break;
      case 4:
        Note(driver.Flagged(EventType::kPasswordAnswered, flag));
        break;
      case 5:
        Note(driver.Policy(url, arg & 4, arg & 8, arg & 16));
        break;
      case 6:
        Note(driver.Policy(test::kPageLink, false, arg & 8));
        break;
      case 7:
        Note(driver.Do(EventType::kStarted));
        break;
      case 8:
        Note(driver.Commit(flag ? url : test::kPageLink));
        break;
      case 9:
        Note(driver.Do(EventType::kFinished));
        break;
      case 10:
        // The engine follows every load-failed with the failed load's LOAD_FINISHED.
        Note(driver.Fail(static_cast<EngineFailure>(arg % 3)));
        Note(driver.Do(EventType::kFinished));
        break;
      case 11: {
        const std::vector<Decision> decisions =
            driver.Response(flag ? 200 : 500, !(arg & 4), (arg & 8) ? 100 : 0);
        for (const Decision& d : decisions)
          if (d.type == DecisionType::kIgnorePolicy) refused = driver.machine.Current();
        Note(decisions);
        break;
      }
      case 12:
        ending = false;
        Note(driver.Flagged(EventType::kPageProcessEnded, flag));
        break;
      case 13:
        Note(driver.Flagged(EventType::kResponsiveness, flag));
        break;
      case 14:
        Note(driver.Flagged(EventType::kScriptDialog, flag));
        break;
      case 15:
        Note(driver.Flagged(EventType::kPasswordAsked, flag));
        break;
      case 16:
        Note(driver.Do(EventType::kPasswordWithdrawn));
        break;
      case 17:
        Note(driver.Do(EventType::kMainResourceArrived));
        break;
      case 18:
        Note(driver.Title(flag ? "Cobalune 登录" : "无法显示该网页"));
        break;
      case 19:
        Note(driver.Do(EventType::kCompleteNow));
        break;
      case 20:
        Silent();
        break;
      case 21:
        Note(driver.Do(EventType::kFrozen));
        break;
      case 22: {
        LoadEvent measured =
            LoadMachineDriver::Make(EventType::kBodyMeasured, driver.machine.Current());
        measured.length = flag ? 100 : 1000;
        Note(driver.Feed(measured));
        break;
      }
      case 23: {
        LoadEvent title = LoadMachineDriver::Make(EventType::kTitleChanged);
        title.text = "changed";
        Note(driver.Feed(title));
        break;
      }
      case 24:
        Note(driver.Do(EventType::kProgress));
        break;
      case 25: {
        LoadEvent answered =
            LoadMachineDriver::Make(EventType::kPageAnswered, driver.machine.Current());
        answered.length = uint64_t{arg} * 100;
        Note(driver.Feed(answered));
        break;
      }
      case 26:
        Note(driver.Do(EventType::kPageSilent));
        break;
      default: {
        // A reply or verdict about a load that is not the current one.
        const LoadSerial current = driver.machine.Current();
        LoadSerial stale = current > arg ? current - 1 - arg % current : current + 1 + arg;
        if (stale == 0 || stale == current) stale = current + 1;
        const EventType types[] = {
            EventType::kMainResourceArrived, EventType::kBodyMeasured, EventType::kTitleRead,
            EventType::kCompleteNow,         EventType::kSilent,       EventType::kFrozen,
            EventType::kPageAnswered,        EventType::kPageSilent,   EventType::kProgress};
        Stale(types[arg % 9], stale);
        break;
      }
    }
  }

  // The engine from now on does what the machine asks, and the user waits.
  void Settle() {
    for (int step = 0; step < 400; ++step) {
      LoadMachine& m = driver.machine;
      const LoadSerial current = m.Current();
      if (m.State() == LoadState::kComplete || m.State() == LoadState::kStopped ||
          m.State() == LoadState::kStoppedBeforeStart || m.State() == LoadState::kIdle)
        return;
      if (ending) {
        // The process the machine ended is reported gone.
        ending = false;
        Note(driver.Flagged(EventType::kPageProcessEnded, true));
        continue;
      }
      // A reply the machine waits for about the current load comes first.
      bool replied = false;
      for (size_t i = asked.size(); i-- > 0;) {
        const Decision d = asked[i];
        asked.erase(asked.begin() + static_cast<long>(i));
        if (d.serial != current) continue;
        if (d.type == DecisionType::kReadTitle) Note(driver.Title("Cobalune 登录", current));
        if (d.type == DecisionType::kCompleteLater) Note(driver.Do(EventType::kCompleteNow));
        if (d.type == DecisionType::kMeasureBody) {
          LoadEvent measured = LoadMachineDriver::Make(EventType::kBodyMeasured, current);
          measured.length = 1000;
          Note(driver.Feed(measured));
        }
        replied = true;
        break;
      }
      if (replied) continue;
      const LoadState before = m.State();
      if (std::getenv("COBALUNE_FUZZ_TRACE"))
        std::fprintf(stderr, "settle: load %llu %s\n", static_cast<unsigned long long>(current),
                     LoadStateName(before));
      switch (before) {
        case LoadState::kAsked:
          if (m.Kind() == LoadKind::kReload) {
            Note(driver.Policy(test::kChannel, false, false, true));
          } else {
            Note(driver.Policy(m.WatchedAddress()));
          }
          Note(driver.Do(EventType::kStarted));
          break;
        case LoadState::kStarted:
          Note(driver.Response(200));
          break;
        case LoadState::kWaitingForPassword:
          Note(driver.Flagged(EventType::kPasswordAnswered, true));
          break;
        case LoadState::kAnswered:
          Note(driver.Commit(m.WatchedAddress().empty() ? test::kPageLink : m.WatchedAddress()));
          break;
        case LoadState::kCommitted:
          Note(driver.Do(EventType::kMainResourceArrived));
          break;
        case LoadState::kFailing:
          Note(driver.Do(EventType::kStarted));
          [[fallthrough]];
        case LoadState::kErrorPage:
          Note(driver.Commit());
          Note(driver.Do(EventType::kFinished));
          break;
        default:
          break;
      }
      if (m.State() != before || m.Current() != current) continue;
      // The error page is in: its title is read next.
      if (before == LoadState::kErrorPage &&
          std::any_of(asked.begin(), asked.end(), [&](const Decision& d) {
            return d.serial == current && d.type == DecisionType::kReadTitle;
          }))
        continue;
      if (refused == current) {
        refused = 0;
        Note(driver.Fail(EngineFailure::kPolicy));
        Note(driver.Do(EventType::kFinished));
        continue;
      }
      // The engine's reports went elsewhere (a load it started in between): the silence watch
      // ends the wait. A navigation of the page's own that never ends leaves the page from
      // before in view, which is no blank window.
      if (m.Watched()) {
        Silent();
        continue;
      }
      // Nor does the blank page behind the error panel: the panel shows whatever it does.
      const bool nobody_waits = m.Kind() == LoadKind::kPageOwn || m.Kind() == LoadKind::kBlank;
      if (nobody_waits && before != LoadState::kJudging && before != LoadState::kEnding &&
          before != LoadState::kFailing && before != LoadState::kErrorPage)
        return;
      FUZZ_CHECK(false && "a load of the program's waits for nothing that will come");
    }
    FUZZ_CHECK(false && "the load never ended");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Run run(/*draws=*/data[0] & 1);
  for (size_t i = 1; i + 1 < size && i < 400; i += 2) run.Random(data[i], data[i + 1]);
  run.Settle();
  const LoadMachine& m = run.driver.machine;
  if (m.State() == LoadState::kComplete) {
    // A forward of a page the window judged that went nowhere leaves that page, judged once.
    FUZZ_CHECK(run.completions[m.Current()] == 1 ||
               (m.ForwardsAJudgedPage() && run.completions[m.Current()] == 0));
    FUZZ_CHECK(m.Document().exists);
  }
  return 0;
}
