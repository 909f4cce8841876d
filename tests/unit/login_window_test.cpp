// The login window's behaviour with a scripted browser: channel loading, the start-up failover,
// the error panel and the hand-off decision.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Errors.h"
#include "Main.h"
#include "TempConfig.h"
#include "Utils.h"

namespace cobalune {
namespace {

class FakeView : public IMainView {
 public:
  void SetTitle(const std::string& text, int32_t color) override {
    title = text;
    title_color = color;
  }
  void SelectChannel(int index) override { selected = (index >= 0 && index <= 2) ? index : -1; }
  int SelectedChannel() const override { return selected; }
  void SetBrowserVisible(bool visible) override {
    browser_visible = visible;
    visibility_changes.push_back(visible);
  }
  void Close() override {
    closed = true;
    ++closes;
  }
  void SetOnScreen(bool shown) override {
    on_screen = shown;
    screen_changes.push_back(shown);
  }
  void ShowCannotOpenAddress(const std::string& url) override {
    boxes.push_back(url);
    box_on_screen.push_back(on_screen);
  }
  std::string ChannelName(int index) const override {
    static const char* const kNames[] = {"默认通道", "登录通道2", "登录通道3"};
    return index >= 0 && index <= 2 ? kNames[index] : "?";
  }
  void ShowOutcomes(const std::vector<std::string>& lines) override { outcomes = lines; }
  void ScheduleRetry(std::chrono::milliseconds delay) override { retry_delays.push_back(delay); }

  // The user picks an item: the widget changes, then the change event runs.
  void Pick(TfmMain& form, int index) {
    selected = index;
    form.cbChanelChange();
  }

  std::string title;
  int32_t title_color = -1;
  int selected = -1;
  bool browser_visible = false;
  std::vector<bool> visibility_changes;
  bool closed = false;
  int closes = 0;
  std::vector<std::string> boxes;  // the address of each box shown
  bool on_screen = true;
  std::vector<bool> screen_changes;  // each SetOnScreen, in order
  std::vector<bool> box_on_screen;   // whether the window was on the screen for each box
  std::vector<std::string> outcomes;
  std::vector<std::chrono::milliseconds> retry_delays;  // each ScheduleRetry, in order
};

class FakeBrowser : public IBrowserComponent {
 public:
  using IBrowserComponent::Navigate;
  void Navigate(const std::string& url, SilenceWait wait) override {
    navigations.push_back(url);
    pending = url != "about:blank";
    early_give_up = wait == SilenceWait::kMayGiveUpEarly;
    if (url != "about:blank") early_give_ups.push_back(early_give_up);
    if (on_navigate) on_navigate(url);
  }
  bool HasDocument() const override { return has_document; }
  std::string DocumentTitle() const override { return title; }
  bool DocumentIsBlank() const override { return blank; }
  void FocusDocument() override { ++focus_count; }
  void Reload() override {
    ++reloads;
    pending = true;
  }
  StopResult StopLoading() override {
    if (stop_result == StopResult::kStoppedBeforeItsPage) pending = false;
    return stop_result;
  }
  bool LoadPending() const override { return pending; }
  DocumentOutcome Outcome() const override { return outcome; }
  bool DocumentForwarded() const override { return forwarded; }

  std::vector<std::string> navigations;
  int reloads = 0;
  StopResult stop_result = StopResult::kNothing;
  bool early_give_up = true;
  // The early give-up allowed at each channel's load (about:blank left out).
  std::vector<bool> early_give_ups;
  DocumentOutcome outcome;
  bool has_document = false;
  bool blank = false;
  bool forwarded = false;
  bool pending = false;  // as the machine has it: from Navigate until the document completes
  std::string title;
  int focus_count = 0;
  std::function<void(const std::string&)> on_navigate;  // runs inside Navigate when set
};

const std::string kChannel0 = "http://www.cobalune.com/ClientLogin.aspx";
const std::string kChannel1 = "http://www.cobalune.cn/ClientLogin.aspx";
const std::string kChannel2 = "http://www.cobalune.net/ClientLogin.aspx";
const std::string kFailed = "无法显示该网页";

class LoginWindowTest : public ::testing::Test {
 protected:
  void Start(const std::string& ini = "") {
    if (!ini.empty()) config.Write(ini);
    LoadConfig(config.settings);
    form.FormCreate();
  }
  // The browser finishes a document with this title: the load asked for last, about:blank
  // behind the error panel too, as the engine does.
  void Complete(const std::string& title, DocumentOutcome outcome = {}) {
    wb.has_document = true;
    wb.blank = !wb.navigations.empty() && wb.navigations.back() == "about:blank";
    wb.title = title;
    wb.outcome = outcome;
    wb.pending = false;
    form.wbDocumentComplete();
  }
  // The ChannelIndex value as it stands in config.ini.
  std::string StoredIndex() {
    const std::string text = config.Read();
    const auto at = text.find("ChannelIndex=");
    if (at == std::string::npos) return "";
    const auto start = at + std::string("ChannelIndex=").size();
    return text.substr(start, text.find_first_of("\r\n", start) - start);
  }

  test::TempConfig config;
  FakeView view;
  FakeBrowser wb;
  TfmMain form{view, wb, config.settings};
};

// A second login window of its own, for tests that compare cases or start one afresh: its
// configuration loaded, not created yet.
struct SecondWindow {
  SecondWindow() { LoadConfig(folder.settings); }
  test::TempConfig folder;
  FakeView v;
  FakeBrowser b;
  TfmMain f{v, b, folder.settings};
};

TEST_F(LoginWindowTest, FirstStartLoadsChannelZeroAndStoresIt) {
  Start();
  EXPECT_EQ(view.selected, 0);
  EXPECT_EQ(wb.navigations, std::vector<std::string>{kChannel0});
  EXPECT_TRUE(view.browser_visible);
  EXPECT_EQ(StoredIndex(), "0");
  EXPECT_TRUE(form.FirstLoad());

  Complete("Cobalune 登录");
  EXPECT_EQ(wb.focus_count, 1);
  EXPECT_FALSE(form.FirstLoad());
  EXPECT_EQ(wb.navigations.size(), 1u);
}

TEST_F(LoginWindowTest, ShowsConfiguredTitleAndColour) {
  Start("[Custom]\nTitle=某某公司\nTitleColor=clRed\n");
  EXPECT_EQ(view.title, "某某公司");
  EXPECT_EQ(view.title_color, 0x0000FF);
}

TEST_F(LoginWindowTest, AllThreeFailingFromChannelTwoWrapsAroundAndStops) {
  Start("[System]\nChannelIndex=2\n");
  Complete(kFailed);  // channel 2
  EXPECT_EQ(view.selected, 0);
  EXPECT_EQ(StoredIndex(), "0");
  Complete(kFailed);  // channel 0
  EXPECT_EQ(view.selected, 1);
  Complete(kFailed);  // channel 1: no third switch

  EXPECT_EQ(wb.navigations, (std::vector<std::string>{kChannel2, "about:blank", kChannel0,
                                                      "about:blank", kChannel1, "about:blank"}));
  EXPECT_FALSE(view.browser_visible);
  EXPECT_EQ(StoredIndex(), "1");
  EXPECT_EQ(config.settings.SelectedChannelIndex, 1);
  EXPECT_FALSE(form.FirstLoad());
  EXPECT_EQ(form.AutoSwitchCount(), 0);
  EXPECT_EQ(wb.focus_count, 0);

  // The blank page's own completion is an ordinary success; the error panel stays.
  Complete("");
  EXPECT_EQ(wb.focus_count, 1);
  EXPECT_FALSE(view.browser_visible);
  EXPECT_EQ(wb.navigations.size(), 6u);
}

TEST_F(LoginWindowTest, AutomaticSwitchHidesAndShowsTheBrowserInOneEvent) {
  Start();
  view.visibility_changes.clear();
  Complete(kFailed);
  EXPECT_EQ(view.visibility_changes, (std::vector<bool>{false, true}));
  EXPECT_EQ(form.AutoSwitchCount(), 1);
}

TEST_F(LoginWindowTest, SecondChannelSucceedingEndsTheSequence) {
  Start();
  Complete(kFailed);
  Complete("Cobalune 登录");
  EXPECT_EQ(wb.navigations, (std::vector<std::string>{kChannel0, "about:blank", kChannel1}));
  EXPECT_TRUE(view.browser_visible);
  EXPECT_FALSE(form.FirstLoad());
  EXPECT_EQ(form.AutoSwitchCount(), 0);
  EXPECT_EQ(StoredIndex(), "1");
}

// A channel's page that forwards itself before anybody typed is still that channel's load: a
// forward that fails right after start-up moves on as the channel's failure would have; later,
// or once the forward showed a page, it only shows the panel.
TEST_F(LoginWindowTest, AFailedForwardOfTheChannelsPageIsThatChannelsFailure) {
  Start();
  Complete("Cobalune 登录");  // channel 0's page, which then forwards itself
  ASSERT_FALSE(form.FirstLoad());
  wb.forwarded = true;
  Complete(kFailed, {LoadOutcome::kNoAnswer, 0});
  EXPECT_EQ(wb.navigations, (std::vector<std::string>{kChannel0, "about:blank", kChannel1}));
  ASSERT_EQ(form.Attempts().size(), 1u);
  EXPECT_EQ(form.Attempts()[0].channel, 0);
  EXPECT_EQ(form.AutoSwitchCount(), 1);

  // Channel 1 forwards itself to a page that shows: the sequence is over, and a later failure
  // of a forward from there only shows the panel.
  wb.forwarded = false;
  Complete("Cobalune 登录");
  wb.forwarded = true;
  Complete("Cobalune 登录");
  EXPECT_FALSE(form.FirstLoad());
  wb.forwarded = false;
  wb.navigations.clear();
  Complete(kFailed);
  EXPECT_EQ(wb.navigations, (std::vector<std::string>{"about:blank"}));
  EXPECT_TRUE(form.ErrorPanelShown());
}

// The blank page behind the panel may complete at any moment, even inside the failure's own
// steps: it is no step of the sequence, which goes on all the same.
TEST_F(LoginWindowTest, ABlankPageCompletedAtOnceLeavesTheSequenceGoing) {
  Start();
  wb.on_navigate = [&](const std::string& url) {
    if (url == "about:blank") Complete("");
  };
  Complete(kFailed);
  EXPECT_EQ(wb.navigations, (std::vector<std::string>{kChannel0, "about:blank", kChannel1}));
  EXPECT_TRUE(form.FirstLoad());
  EXPECT_EQ(form.AutoSwitchCount(), 1);
  EXPECT_TRUE(view.outcomes.empty());
}

TEST_F(LoginWindowTest, LaterFailureShowsTheErrorPanelWithoutSwitching) {
  Start();
  Complete("Cobalune 登录");
  Complete("无法找到该页");
  EXPECT_EQ(wb.navigations, (std::vector<std::string>{kChannel0, "about:blank"}));
  EXPECT_FALSE(view.browser_visible);
  EXPECT_EQ(view.selected, 0);
}

TEST_F(LoginWindowTest, UserPickDuringTheSequenceResetsTheCountButKeepsSwitching) {
  Start();
  Complete(kFailed);  // 0 -> 1, count 1
  view.Pick(form, 0);
  EXPECT_EQ(form.AutoSwitchCount(), 0);
  EXPECT_TRUE(form.FirstLoad());
  EXPECT_EQ(config.settings.SelectedChannelIndex, 0);
  Complete(kFailed);  // 0 -> 1
  Complete(kFailed);  // 1 -> 2
  Complete(kFailed);  // stays on 2
  EXPECT_EQ(wb.navigations,
            (std::vector<std::string>{kChannel0, "about:blank", kChannel1, kChannel0, "about:blank",
                                      kChannel1, "about:blank", kChannel2, "about:blank"}));
  EXPECT_EQ(StoredIndex(), "2");
}

TEST_F(LoginWindowTest, PickAfterTheSequenceLoadsOnceWithoutSwitching) {
  Start();
  Complete("Cobalune 登录");
  view.Pick(form, 2);
  EXPECT_TRUE(view.browser_visible);
  EXPECT_EQ(wb.navigations.back(), kChannel2);
  EXPECT_EQ(StoredIndex(), "2");
  Complete(kFailed);
  EXPECT_EQ(wb.navigations.back(), "about:blank");
  EXPECT_FALSE(view.browser_visible);
}

TEST_F(LoginWindowTest, NoDocumentChangesNothing) {
  Start();
  wb.has_document = false;
  wb.title = kFailed;
  form.wbDocumentComplete();
  EXPECT_TRUE(view.browser_visible);
  EXPECT_TRUE(form.FirstLoad());
  EXPECT_EQ(wb.navigations.size(), 1u);
}

TEST_F(LoginWindowTest, ErrorTitlesAreCaseSensitiveSubstrings) {
  const struct {
    std::string title;
    bool failed;
  } cases[] = {
      {"无法显示该网页", true},
      {"导航已取消", true},
      {"无法找到资源", true},
      {"The resource cannot be found.", true},
      {"Server Error: The resource cannot be found. (IIS)", true},
      {"the resource cannot be found.", false},
      {"无法找到该页", true},
      {"Cobalune 登录", false},
      {"", false},
  };
  Start();
  for (const auto& c : cases) {
    wb.title = c.title;
    EXPECT_EQ(form.IsErrorPage(), c.failed) << c.title;
  }
}

TEST_F(LoginWindowTest, StoredIndexOutsideTheListLoadsNothing) {
  config.Write("[System]\nChannelIndex=5\n");
  LoadConfig(config.settings);
  try {
    form.FormCreate();
    FAIL() << "expected an error";
  } catch (const EStringListError& error) {
    EXPECT_STREQ(error.what(), "List index out of bounds (-1)");
  }
  EXPECT_TRUE(wb.navigations.empty());
  EXPECT_FALSE(view.browser_visible);
}

// A list of two addresses: the sequence tries each once, wrapping within the list, and never
// stores an index that addresses no channel.
TEST_F(LoginWindowTest, FewerThanThreeChannelUrlsAreEachTriedOnce) {
  Start("[System]\nChannelUrls=http://a.example/x,http://b.example/y\nChannelIndex=1\n");
  Complete(kFailed, DocumentOutcome{LoadOutcome::kCannotConnect, 0});  // 1 -> 0
  EXPECT_EQ(view.selected, 0);
  Complete(kFailed, {LoadOutcome::kShown, 500});
  EXPECT_EQ(wb.navigations, (std::vector<std::string>{"http://b.example/y", "about:blank",
                                                      "http://a.example/x", "about:blank"}));
  EXPECT_TRUE(form.ErrorPanelShown());
  EXPECT_EQ(view.outcomes,
            (std::vector<std::string>{"登录通道2：无法连接服务器", "默认通道：服务器错误 500"}));
  EXPECT_EQ(StoredIndex(), "0");
  // 重试 runs the sequence again from the channel the list names.
  form.Retry();
  EXPECT_EQ(wb.navigations.back(), "http://a.example/x");
}

// A stored index the list has no address for: the error stands, but the next start begins at the
// first channel instead of failing the same way for good.
TEST_F(LoginWindowTest, AStoredIndexBeyondTheListFailsOnlyOnce) {
  Start("[System]\nChannelUrls=http://a.example/x,http://b.example/y\n");
  config.Write("[System]\nChannelUrls=http://a.example/x,http://b.example/y\nChannelIndex=2\n");
  LoadConfig(config.settings);
  TfmMain second(view, wb, config.settings);
  EXPECT_THROW(second.FormCreate(), EStringListError);
  EXPECT_EQ(StoredIndex(), "0");
  LoadConfig(config.settings);
  TfmMain third(view, wb, config.settings);
  EXPECT_NO_THROW(third.FormCreate());
  EXPECT_EQ(wb.navigations.back(), "http://a.example/x");
}

TEST_F(LoginWindowTest, UnwritableConfigurationLoadsNoChannel) {
  Start();
  // Make the folder's place a plain file, so no write can succeed there, root or not.
  const std::string folder = config.settings.AppDir;
  config.settings.AppDir = config.Path() + "/";
  EXPECT_THROW(view.Pick(form, 1), EIniFileException);
  EXPECT_EQ(wb.navigations.size(), 1u);
  config.settings.AppDir = folder;
}

TEST_F(LoginWindowTest, HandOffClosesOnlyForTheProductSite) {
  const struct {
    std::string url;
    bool closes;
  } cases[] = {
      {"http://app.cobalune.com/main.aspx", true},
      {"http://app.cobalune.net:8080/main", true},
      {"http://www.cobalune.com/ClientLogin.aspx", false},
      {"http://WWW.COBALUNE.CN/other", false},
      {"https://app.cobalune.com/main", false},
      {"http://example.org/", false},
      {"", false},
  };
  Start();
  for (const auto& c : cases) {
    FakeView fresh;
    TfmMain login(fresh, wb, config.settings);
    login.wbNewWindow2(c.url);
    EXPECT_FALSE(fresh.closed) << c.url << ": closed before the browser took the address";
    login.wbNewWindowOpened(c.url);
    EXPECT_EQ(fresh.closed, c.closes) << c.url;
    EXPECT_TRUE(fresh.boxes.empty());
  }
}

// What the page opens (NewWindow2) and what the desktop then did with each address.
struct WindowStep {
  enum Kind { kOpening, kLaunching, kOpened, kFailed } kind;
  std::string url;
};

void RunSteps(TfmMain& login, const std::vector<WindowStep>& steps) {
  for (const WindowStep& step : steps) {
    switch (step.kind) {
      case WindowStep::kOpening:
        login.wbNewWindow2(step.url);
        break;
      case WindowStep::kLaunching:
        login.wbNewWindowLaunching(step.url);
        break;
      case WindowStep::kOpened:
        login.wbNewWindowOpened(step.url);
        break;
      case WindowStep::kFailed:
        login.wbNewWindowFailed(step.url);
        break;
    }
  }
}

// The windows the hand-off tables open: two product windows and another site's.
const std::string kHandOffProduct = "http://app.cobalune.com/main.aspx";
const std::string kHandOffOtherProduct = "http://app.cobalune.cn/main.aspx";
const std::string kForeignWindow = "http://example.org/news";

TEST_F(LoginWindowTest, HandOffLeavesTheScreenWhileTheBrowserStartsAndComesBackWithTheBox) {
  const std::string& product = kHandOffProduct;
  const std::string& other_product = kHandOffOtherProduct;
  const std::string& foreign = kForeignWindow;
  using S = WindowStep;
  const struct {
    const char* name;
    std::vector<WindowStep> steps;
    std::vector<bool> screen_changes;
    std::vector<std::string> boxes;
    int closes;
  } cases[] = {
      {"the browser takes it",
       {{S::kOpening, product}, {S::kLaunching, product}, {S::kOpened, product}},
       {false},
       {},
       1},
      {"the browser fails after it started",
       {{S::kOpening, product}, {S::kLaunching, product}, {S::kFailed, product}},
       {false, true},
       {product},
       0},
      {"no browser started: the window never leaves",
       {{S::kOpening, product}, {S::kFailed, product}},
       {},
       {product},
       0},
      {"a window that is no hand-off keeps the login window on the screen",
       {{S::kOpening, foreign}, {S::kLaunching, foreign}, {S::kOpened, foreign}},
       {},
       {},
       0},
      {"another window failing brings the login window back with its box",
       {{S::kOpening, product},
        {S::kLaunching, product},
        {S::kOpening, foreign},
        {S::kLaunching, foreign},
        {S::kFailed, foreign},
        {S::kOpened, product}},
       {false, true},
       {foreign},
       1},
      {"two product windows: away once, the second taken",
       {{S::kOpening, product},
        {S::kLaunching, product},
        {S::kOpening, other_product},
        {S::kLaunching, other_product},
        {S::kOpened, other_product}},
       {false},
       {},
       1},
      {"signed in again after a failure: away again",
       {{S::kOpening, product},
        {S::kLaunching, product},
        {S::kFailed, product},
        {S::kOpening, product},
        {S::kLaunching, product},
        {S::kOpened, product}},
       {false, true, false},
       {product},
       1},
      {"a launch the page did not open changes nothing", {{S::kLaunching, product}}, {}, {}, 0},
  };
  Start();
  for (const auto& c : cases) {
    FakeView fresh;
    TfmMain login(fresh, wb, config.settings);
    RunSteps(login, c.steps);
    EXPECT_EQ(fresh.screen_changes, c.screen_changes) << c.name;
    EXPECT_EQ(fresh.boxes, c.boxes) << c.name;
    EXPECT_EQ(fresh.closes, c.closes) << c.name;
    // A box is never shown while the login window is away.
    for (bool shown : fresh.box_on_screen) EXPECT_TRUE(shown) << c.name;
    EXPECT_EQ(login.AwayForHandOff(), !fresh.on_screen && fresh.closes == 0) << c.name;
  }
}

TEST_F(LoginWindowTest, HandOffWaitsForTheBrowserAndSurvivesAFailedLaunch) {
  const std::string& product = kHandOffProduct;
  const std::string& other_product = kHandOffOtherProduct;
  const std::string& foreign = kForeignWindow;
  using S = WindowStep;
  const struct {
    const char* name;
    std::vector<WindowStep> steps;
    int closes;
    std::vector<std::string> boxes;
    bool handed_off;
  } cases[] = {
      {"taken", {{S::kOpening, product}, {S::kOpened, product}}, 1, {}, true},
      {"not taken yet", {{S::kOpening, product}}, 0, {}, false},
      {"cannot open", {{S::kOpening, product}, {S::kFailed, product}}, 0, {product}, false},
      {"a late success after the failure",
       {{S::kOpening, product}, {S::kFailed, product}, {S::kOpened, product}},
       0,
       {product},
       false},
      {"signed in again after the failure",
       {{S::kOpening, product},
        {S::kFailed, product},
        {S::kOpening, product},
        {S::kOpened, product}},
       1,
       {product},
       true},
      {"another window taken first",
       {{S::kOpening, product}, {S::kOpening, foreign}, {S::kOpened, foreign}},
       0,
       {},
       false},
      {"another window taken, then the product",
       {{S::kOpening, product},
        {S::kOpening, foreign},
        {S::kOpened, foreign},
        {S::kOpened, product}},
       1,
       {},
       true},
      {"another window cannot open",
       {{S::kOpening, foreign}, {S::kFailed, foreign}},
       0,
       {foreign},
       false},
      {"a product address the page did not open", {{S::kOpened, product}}, 0, {}, false},
      {"the later product window is the hand-off",
       {{S::kOpening, product}, {S::kOpening, other_product}, {S::kOpened, other_product}},
       1,
       {},
       true},
      {"the first of two product windows taken",
       {{S::kOpening, product},
        {S::kOpening, other_product},
        {S::kOpened, product},
        {S::kFailed, other_product}},
       1,
       {},
       true},
      {"the second of two product windows cannot open after the first was taken",
       {{S::kOpening, product},
        {S::kOpening, other_product},
        {S::kFailed, other_product},
        {S::kOpened, product}},
       1,
       {other_product},
       true},
      // Addresses the text rule puts on the product site but that are never launched.
      {"a scheme like a product host does not replace the hand-off",
       {{S::kOpening, product}, {S::kOpening, "x.cobalune.com:foo"}, {S::kOpened, product}},
       1,
       {},
       true},
      {"an https product window is no hand-off",
       {{S::kOpening, "https://app.cobalune.com/main.aspx"},
        {S::kOpened, "https://app.cobalune.com/main.aspx"}},
       0,
       {},
       false},
  };
  Start();
  for (const auto& c : cases) {
    FakeView fresh;
    TfmMain login(fresh, wb, config.settings);
    RunSteps(login, c.steps);
    EXPECT_EQ(fresh.closes, c.closes) << c.name;
    EXPECT_EQ(fresh.boxes, c.boxes) << c.name;
    EXPECT_EQ(login.HandedOff(), c.handed_off) << c.name;
  }
}

TEST_F(LoginWindowTest, NothingThePageDoesReachesTheWindowAfterTheHandOff) {
  const std::string product = "http://app.cobalune.com/main.aspx";
  Start();
  Complete("Cobalune 登录");
  const size_t navigations = wb.navigations.size();
  const int focus = wb.focus_count;
  form.wbNewWindow2(product);
  form.wbNewWindowOpened(product);
  ASSERT_TRUE(form.HandedOff());
  ASSERT_EQ(view.closes, 1);

  Complete(kFailed);  // would hide the page and load the next channel
  Complete("Cobalune 登录");
  form.wbNewWindow2("http://example.org/");
  form.wbNewWindowFailed("http://example.org/");
  form.wbNewWindow2(product);
  form.wbNewWindowOpened(product);
  form.wbNewWindowFailed(product);

  EXPECT_EQ(view.closes, 1);
  EXPECT_TRUE(view.boxes.empty());
  EXPECT_EQ(wb.navigations.size(), navigations);
  EXPECT_EQ(wb.focus_count, focus);
  EXPECT_TRUE(view.browser_visible);
}

// Recovery: F5 and the retry button, picking the selected channel again, the network's
// return, the give-up rule's "another channel" and the lines under the panel.
const DocumentOutcome kRefused{LoadOutcome::kCannotConnect, 0};
const DocumentOutcome kSilent{LoadOutcome::kNoAnswer, 0};
const DocumentOutcome kError500{LoadOutcome::kHttpError, 500};

TEST_F(LoginWindowTest, AllFailedThenReloadRetriesTheSequenceFromTheSelectedChannel) {
  Start();
  Complete(kFailed, kRefused);
  Complete(kFailed, kSilent);
  Complete(kFailed, kError500);
  Complete("");  // the blank page behind the panel
  ASSERT_TRUE(form.ErrorPanelShown());
  EXPECT_EQ(view.outcomes,
            (std::vector<std::string>{"默认通道：无法连接服务器", "登录通道2：服务器无响应",
                                      "登录通道3：服务器错误 500"}));
  const size_t before = wb.navigations.size();
  form.Reload();
  EXPECT_EQ(wb.reloads, 0);
  ASSERT_EQ(wb.navigations.size(), before + 1);
  EXPECT_EQ(wb.navigations.back(), kChannel2);  // the selected one
  EXPECT_TRUE(view.browser_visible);
  EXPECT_FALSE(form.ErrorPanelShown());
  EXPECT_TRUE(form.FirstLoad());
  EXPECT_TRUE(form.Attempts().empty());
  // With its automatic switching: 2 -> 0 -> 1.
  Complete(kFailed, kRefused);
  EXPECT_EQ(wb.navigations.back(), kChannel0);
  Complete("Cobalune 登录");
  EXPECT_TRUE(view.browser_visible);
  EXPECT_FALSE(form.FirstLoad());
  EXPECT_EQ(StoredIndex(), "0");
}

TEST_F(LoginWindowTest, ReloadOfAShownPageReloadsIt) {
  Start();
  Complete("Cobalune 登录");
  form.Reload();
  EXPECT_EQ(wb.reloads, 1);
  EXPECT_EQ(wb.navigations.size(), 1u);
}

// Escape: a channel's load stopped before its page came leaves the page from before in view,
// and the list and config.ini name that page's channel again; with no page from before, the
// error panel shows again. A stop once the page came changes nothing.
TEST_F(LoginWindowTest, AStoppedLoadLeavesTheListNamingThePageInView) {
  Start();
  EXPECT_FALSE(form.StopLoading());  // nothing loading
  Complete("Cobalune 登录");
  view.Pick(form, 2);
  ASSERT_EQ(StoredIndex(), "2");
  wb.stop_result = StopResult::kStoppedBeforeItsPage;
  EXPECT_TRUE(form.StopLoading());
  EXPECT_EQ(view.selected, 0);
  EXPECT_EQ(StoredIndex(), "0");
  EXPECT_TRUE(view.browser_visible);
  EXPECT_FALSE(form.ErrorPanelShown());

  view.Pick(form, 1);
  wb.stop_result = StopResult::kStopped;  // its page had come
  EXPECT_TRUE(form.StopLoading());
  EXPECT_EQ(view.selected, 1);
  EXPECT_EQ(StoredIndex(), "1");
}

TEST_F(LoginWindowTest, AStoppedLoadWithNoPageBeforeShowsThePanel) {
  Start();
  Complete(kFailed, kRefused);  // channel 0 failed, channel 1 loading
  ASSERT_EQ(view.selected, 1);
  wb.stop_result = StopResult::kStoppedBeforeItsPage;
  EXPECT_TRUE(form.StopLoading());
  EXPECT_TRUE(form.ErrorPanelShown());
  EXPECT_FALSE(view.browser_visible);
  EXPECT_EQ(view.outcomes, std::vector<std::string>{"默认通道：无法连接服务器"});
  // The sequence has ended: F5 runs it again from the selected channel.
  EXPECT_FALSE(form.FirstLoad());
  form.Reload();
  EXPECT_EQ(wb.navigations.back(), kChannel1);
  EXPECT_TRUE(form.FirstLoad());
}

TEST_F(LoginWindowTest, PickingTheSelectedChannelAgainLoadsIt) {
  Start();
  Complete("Cobalune 登录");
  Complete(kFailed, kRefused);  // a later failure: the panel, no switch
  ASSERT_TRUE(form.ErrorPanelShown());
  EXPECT_EQ(view.outcomes, std::vector<std::string>{"默认通道：无法连接服务器"});
  form.cbChanelPickAgain();
  EXPECT_EQ(wb.navigations.back(), kChannel0);
  EXPECT_TRUE(view.browser_visible);
  // A pick loads once, without switching.
  Complete(kFailed, kRefused);
  EXPECT_EQ(wb.navigations.back(), "about:blank");
  EXPECT_EQ(view.selected, 0);
}

// A channel picked while the start-up sequence runs is waited for in full, as every pick is; when
// it fails, the sequence goes on from it, and its next channel may be given up early again.
TEST_F(LoginWindowTest, AChannelPickedDuringTheSequenceIsWaitedForInFull) {
  Start();
  ASSERT_EQ(wb.early_give_ups, std::vector<bool>{true});
  view.Pick(form, 2);
  EXPECT_EQ(wb.early_give_ups.back(), false);
  EXPECT_TRUE(form.FirstLoad());
  Complete(kFailed, kSilent);  // the pick failed: on to channel 0
  EXPECT_EQ(view.selected, 0);
  EXPECT_EQ(wb.early_give_ups.back(), true);
  // F5 while that channel loads starts it again, waited for as before.
  form.Reload();
  EXPECT_EQ(wb.early_give_ups.back(), true);
}

TEST_F(LoginWindowTest, OnlyTheSequenceGivesUpASilentChannelEarly) {
  Start();
  Complete(kFailed, kSilent);
  Complete(kFailed, kSilent);
  Complete(kFailed, kSilent);
  // Channels 0 and 1 have another to go to; channel 2 is the last.
  EXPECT_EQ(wb.early_give_ups, (std::vector<bool>{true, true, false}));
  view.Pick(form, 1);  // after the sequence: nothing to go to
  form.Retry();        // a retry's sequence again
  Complete(kFailed, kSilent);
  Complete(kFailed, kSilent);
  EXPECT_EQ(wb.early_give_ups, (std::vector<bool>{true, true, false, false, true, true, false}));
}

TEST_F(LoginWindowTest, TheNetworkReturnRetriesOncePerReturnForNetworkFailuresOnly) {
  const struct {
    const char* what;
    DocumentOutcome last;  // the outcome of the sequence's last channel
    bool retries;
  } cases[] = {
      {"refused", kRefused, true},
      {"silent", kSilent, true},
      {"name not resolved", {LoadOutcome::kNameNotResolved, 0}, true},
      {"server error", kError500, false},
      {"not found", {LoadOutcome::kHttpError, 404}, false},
      {"insecure", {LoadOutcome::kInsecure, 0}, false},
      {"not a login page", {LoadOutcome::kNotLoginPage, 0}, false},
  };
  for (const auto& c : cases) {
    SecondWindow second;
    auto& [folder, v, b, f] = second;
    f.FormCreate();
    for (int i = 0; i < 3; ++i) {
      b.has_document = true;
      b.title = kFailed;
      b.outcome = i < 2 ? kRefused : c.last;
      f.wbDocumentComplete();
    }
    ASSERT_TRUE(f.ErrorPanelShown()) << c.what;
    const size_t before = b.navigations.size();
    f.NetworkChanged(NetworkLevel::kFull);  // no return: it was there
    EXPECT_EQ(b.navigations.size(), before) << c.what;
    f.NetworkChanged(NetworkLevel::kNone);
    f.NetworkChanged(NetworkLevel::kFull);  // back
    EXPECT_EQ(b.navigations.size(), before + (c.retries ? 1 : 0)) << c.what;
    if (!c.retries) continue;
    EXPECT_EQ(b.navigations.back(), kChannel2) << c.what;
    EXPECT_TRUE(f.FirstLoad()) << c.what;  // the sequence, with its switching
  }
}

// The retry after a return that fails again for a network reason is tried again a few times,
// after growing gaps; a scheduled retry that finds the panel gone does nothing.
TEST_F(LoginWindowTest, ARetryAfterTheReturnFailingAgainTriesAFewTimesMore) {
  Start();
  auto fail_sequence = [&] {
    for (int i = 0; i < 3; ++i) Complete(kFailed, kRefused);
  };
  fail_sequence();
  form.NetworkChanged(NetworkLevel::kNone);
  form.NetworkChanged(NetworkLevel::kFull);
  ASSERT_TRUE(form.FirstLoad());
  for (size_t gap = 0; gap < NetworkReturn::kRetryGaps.size(); ++gap) {
    fail_sequence();
    ASSERT_EQ(view.retry_delays.size(), gap + 1);
    EXPECT_EQ(view.retry_delays.back(), NetworkReturn::kRetryGaps[gap]);
    EXPECT_TRUE(form.ErrorPanelShown());
    const size_t before = wb.navigations.size();
    form.ScheduledRetry();
    EXPECT_EQ(wb.navigations.size(), before + 1);
  }
  fail_sequence();  // the last try: the launcher waits for the next return
  EXPECT_EQ(view.retry_delays.size(), NetworkReturn::kRetryGaps.size());
  const size_t before = wb.navigations.size();
  form.ScheduledRetry();
  EXPECT_EQ(wb.navigations.size(), before);

  // A failure of another kind ends the series; the user's own pick meanwhile cancels a retry.
  form.NetworkChanged(NetworkLevel::kLimited);
  form.NetworkChanged(NetworkLevel::kFull);  // limited to full is a return too
  ASSERT_EQ(wb.navigations.size(), before + 1);
  fail_sequence();
  ASSERT_EQ(view.retry_delays.size(), NetworkReturn::kRetryGaps.size() + 1);
  view.Pick(form, 0);
  const size_t picked = wb.navigations.size();
  form.ScheduledRetry();
  EXPECT_EQ(wb.navigations.size(), picked);
}

TEST_F(LoginWindowTest, AReturnDuringTheSequenceCountsForThePanelItEndsOn) {
  const struct {
    const char* what;
    DocumentOutcome last;
    bool retries;
  } cases[] = {{"network failure", kSilent, true}, {"server error", kError500, false}};
  for (const auto& c : cases) {
    SecondWindow second;
    auto& [folder, v, b, f] = second;
    f.NetworkChanged(NetworkLevel::kNone);
    f.FormCreate();
    b.has_document = true;
    b.title = kFailed;
    b.outcome = kRefused;
    f.wbDocumentComplete();                 // channel 0 failed while offline
    f.NetworkChanged(NetworkLevel::kFull);  // back while channel 1 loads
    EXPECT_EQ(b.navigations.size(), 3u) << c.what;
    f.wbDocumentComplete();
    b.outcome = c.last;
    f.wbDocumentComplete();  // the sequence ends on the panel
    EXPECT_EQ(f.FirstLoad(), c.retries) << c.what;
    EXPECT_EQ(b.navigations.back(), c.retries ? kChannel2 : "about:blank") << c.what;
    EXPECT_TRUE(v.retry_delays.empty()) << c.what;
  }
  // A return while a page shows is no return for a later panel.
  Start();
  form.NetworkChanged(NetworkLevel::kNone);
  form.NetworkChanged(NetworkLevel::kFull);
  Complete("Cobalune 登录");
  Complete(kFailed, kRefused);
  EXPECT_TRUE(form.ErrorPanelShown());
  EXPECT_EQ(wb.navigations.back(), "about:blank");
}

TEST_F(LoginWindowTest, TheNetworkReturnLeavesAShownPageAlone) {
  Start();
  Complete("Cobalune 登录");
  form.NetworkChanged(NetworkLevel::kNone);
  form.NetworkChanged(NetworkLevel::kFull);
  EXPECT_EQ(wb.navigations.size(), 1u);
  EXPECT_EQ(wb.reloads, 0);
}

// F5 while a channel's load waits for its page starts that load again: the engine's reload
// would fetch the page from before, under the new channel's name.
TEST_F(LoginWindowTest, ReloadWhileAChannelLoadsStartsThatLoadAgain) {
  Start();
  Complete("Cobalune 登录");
  view.Pick(form, 1);
  ASSERT_TRUE(form.ChannelLoadPending());
  form.Reload();
  EXPECT_EQ(wb.reloads, 0);
  EXPECT_EQ(wb.navigations, (std::vector<std::string>{kChannel0, kChannel1, kChannel1}));
  EXPECT_FALSE(wb.early_give_up);  // a pick has no other channel to go to
  Complete("Cobalune 登录");
  EXPECT_FALSE(form.ChannelLoadPending());
  EXPECT_EQ(form.ShownChannel(), 1);
  form.Reload();
  EXPECT_EQ(wb.reloads, 1);

  // In the start-up sequence the load keeps its place: a failure still switches.
  SecondWindow second;
  auto& [folder, v, b, f] = second;
  f.FormCreate();
  f.Reload();
  EXPECT_EQ(b.navigations, (std::vector<std::string>{kChannel0, kChannel0}));
  EXPECT_TRUE(b.early_give_up);
  b.has_document = true;
  b.title = kFailed;
  f.wbDocumentComplete();
  EXPECT_EQ(b.navigations.back(), kChannel1);
}

// The blank page behind the panel is no page of a channel: Escape on a later pick brings the
// panel back, with its lines, and the list names the channel it was about.
TEST_F(LoginWindowTest, TheBlankPageBehindThePanelIsNoPage) {
  Start();
  for (int i = 0; i < 3; ++i) Complete(kFailed, kRefused);
  Complete("");  // the blank page arrives
  ASSERT_EQ(form.ShownChannel(), -1);
  const std::vector<std::string> lines = view.outcomes;
  ASSERT_EQ(lines.size(), 3u);
  view.Pick(form, 0);
  wb.stop_result = StopResult::kStoppedBeforeItsPage;
  EXPECT_TRUE(form.StopLoading());
  EXPECT_TRUE(form.ErrorPanelShown());
  EXPECT_FALSE(view.browser_visible);
  EXPECT_EQ(view.outcomes, lines);
  EXPECT_EQ(view.selected, 2);
  EXPECT_EQ(StoredIndex(), "2");

  // A page, then a pick that fails, then another pick stopped: the panel of the failed one.
  SecondWindow second;
  auto& [folder, v, b, f] = second;
  f.FormCreate();
  b.has_document = true;
  b.title = "Cobalune 登录";
  f.wbDocumentComplete();
  v.Pick(f, 1);
  b.title = kFailed;
  b.outcome = kRefused;
  f.wbDocumentComplete();
  b.title = "";
  b.blank = true;
  f.wbDocumentComplete();
  EXPECT_EQ(f.ShownChannel(), -1);
  v.Pick(f, 2);
  b.stop_result = StopResult::kStoppedBeforeItsPage;
  EXPECT_TRUE(f.StopLoading());
  EXPECT_TRUE(f.ErrorPanelShown());
  EXPECT_FALSE(v.browser_visible);
  EXPECT_EQ(v.outcomes, std::vector<std::string>{"登录通道2：无法连接服务器"});
  EXPECT_EQ(v.selected, 1);
}

}  // namespace
}  // namespace cobalune
