// What the engine layer never lets a page do: show local files, save downloads; and what it
// does when the web process dies.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Fixture.h"
#include "GRef.h"

namespace cobalune::fixture {
namespace {

namespace fs = std::filesystem;

constexpr char kHost[] = "www.cobalune.com";
constexpr char kPageUrl[] = "http://www.cobalune.com/page.html";

class EngineSafety : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    site().SetPage(kHost, "/page.html",
                   "<!DOCTYPE html><html><head><title>Page</title></head><body>"
                   "<a id=\"file\" href=\"file:///etc/hosts\">hosts</a>"
                   "<a id=\"save\" href=\"/report.bin\" download=\"report.bin\">save</a>"
                   "<a id=\"attachment\" href=\"/attachment.txt\">attachment</a>"
                   "</body></html>");
    MockSite::Response binary;
    binary.content_type = "application/octet-stream";
    binary.body = std::string(4096, '\x7f');
    site().SetResponse(kHost, "/report.bin", binary);
    MockSite::Response attachment;
    attachment.content_type = "text/plain";
    attachment.body = "saved text";
    attachment.headers = {{"Content-Disposition", "attachment; filename=\"notes.txt\""}};
    site().SetResponse(kHost, "/attachment.txt", attachment);
    ASSERT_TRUE(LoadAndWait(kPageUrl));
    ASSERT_EQ(LastTitle(), "Page");
  }

  // The page stays as it was: no new document, no error page.
  void ExpectPageUnchanged() {
    RunFor(1500ms);
    EXPECT_EQ(events_.completes, 1);
    EXPECT_EQ(browser_->Uri(), kPageUrl);
    EXPECT_EQ(browser_->DocumentTitle(), "Page");
    EXPECT_EQ(Eval("document.title"), "Page");
  }

  // Every file under the folder, recursively.
  static std::vector<fs::path> FilesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         it != fs::recursive_directory_iterator(); it.increment(error))
      if (it->is_regular_file()) files.push_back(it->path());
    return files;
  }

  static std::vector<fs::path> FilesNamed(const fs::path& folder, const std::string& part) {
    std::vector<fs::path> found;
    for (const fs::path& file : FilesUnder(folder))
      if (file.filename().string().find(part) != std::string::npos) found.push_back(file);
    return found;
  }
};

TEST_F(EngineSafety, ProgramNavigationToAnAddressItDoesNotShowShowsTheErrorPage) {
  // The engine would load each of these when asked to; the layer refuses them, and not in
  // silence: the window must see a failed load.
  for (const char* address : {"file:///etc/hosts", "file:///", "data:text/html,<title>Data</title>",
                              "data:text/html;base64,PHRpdGxlPkRhdGE8L3RpdGxlPg=="}) {
    const int completes = events_.completes;
    browser_->Navigate(address);
    ASSERT_TRUE(WaitForCompletes(completes + 1)) << address;
    EXPECT_EQ(browser_->DocumentTitle(), kCannotDisplayTitle) << address;
    EXPECT_EQ(browser_->Uri(), "about:blank") << address;
    EXPECT_EQ(Eval("document.title"), std::string(kCannotDisplayTitle)) << address;
  }
}

TEST_F(EngineSafety, ScriptNavigationToADocumentThePageMadeIsRefused) {
  // The engine shows a top-level blob: document of the page's own origin; the layer refuses its
  // answer.
  Eval(
      "location.href = URL.createObjectURL(new Blob(['<title>Blob</title>'], "
      "{type: 'text/html'})); 1");
  ExpectPageUnchanged();
}

TEST_F(EngineSafety, ScriptNavigationToOtherSchemesIsRefused) {
  Eval("location.href = 'cobalune-custom://open'; 1");
  ExpectPageUnchanged();
}

TEST_F(EngineSafety, DownloadsWriteNoFile) {
  // Every download that got as far as starting, kept to look at afterwards.
  std::vector<GRef<WebKitDownload>> downloads;
  WebKitNetworkSession* session = webkit_network_session_get_default();
  const gulong handler =
      g_signal_connect(session, "download-started",
                       G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download,
                                      std::vector<GRef<WebKitDownload>>* list) {
                         list->push_back(GRef<WebKitDownload>::Ref(download));
                       }),
                       &downloads);

  // A download link does nothing: the engine is never asked to start a download.
  Eval(
      "document.getElementById('save').addEventListener('click', event => "
      "window.saveRefused = event.defaultPrevented); 1");
  Eval("document.getElementById('save').click(); 1");
  EXPECT_EQ(Eval("window.saveRefused"), "true");
  Eval("document.getElementById('attachment').click(); 1");
  EXPECT_TRUE(RunUntil([&] { return site().RequestCount("www.cobalune.com/attachment.txt") > 0; }));
  Eval("location.href = '/report.bin'; 1");
  EXPECT_TRUE(RunUntil([&] { return site().RequestCount("www.cobalune.com/report.bin") > 0; }));
  ExpectPageUnchanged();
  g_signal_handler_disconnect(session, handler);

  EXPECT_TRUE(FilesUnder(DownloadDir()).empty());
  EXPECT_TRUE(FilesNamed(ProcessDir(), "report").empty());
  EXPECT_TRUE(FilesNamed(ProcessDir(), "notes").empty());
  const char* home = g_get_home_dir();
  EXPECT_FALSE(fs::exists(fs::path(home) / "report.bin"));
  EXPECT_FALSE(fs::exists(fs::path(home) / "Downloads" / "report.bin"));
  EXPECT_EQ(site().RequestCount("www.cobalune.com/report.bin"), 1);  // the address only
  // Whatever download started all the same was cancelled before it had a file.
  for (const auto& download : downloads)
    EXPECT_EQ(webkit_download_get_destination(download.get()), nullptr);
}

TEST_F(EngineSafety, ThePagesMenuOffersNothingToSave) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (WebKitContextMenuAction action :
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK})
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
  gboolean handled = FALSE;
  g_signal_emit_by_name(browser_->View(), "context-menu", menu, nullptr, &handled);
  std::vector<WebKitContextMenuAction> left;
  for (GList* at = webkit_context_menu_get_items(menu); at; at = at->next)
    left.push_back(
        webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(at->data)));
  g_object_unref(menu);
  EXPECT_EQ(left, (std::vector<WebKitContextMenuAction>{
                      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
                      WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}));
}

TEST_F(EngineSafety, RefusedLoadRightAfterCompletionKeepsTheCompletion) {
  // The page starts a download as soon as it has loaded; the download is refused, and the page
  // still counts as completed.
  site().SetPage(kHost, "/leaves.html",
                 "<!DOCTYPE html><html><head><title>Leaves</title></head>"
                 "<body onload=\"location.href = '/report.bin'\"></body></html>");
  browser_->Navigate("http://www.cobalune.com/leaves.html");
  ASSERT_TRUE(WaitForCompletes(2));
  RunFor(1500ms);
  EXPECT_EQ(events_.titles, (std::vector<std::string>{"Page", "Leaves"}));
  EXPECT_GE(site().RequestCount("www.cobalune.com/report.bin"), 1);
  EXPECT_EQ(browser_->Uri(), "http://www.cobalune.com/leaves.html");
}

struct ProcessInfo {
  pid_t pid;
  pid_t parent;
  std::string name;
};

std::vector<ProcessInfo> AllProcesses() {
  std::vector<ProcessInfo> processes;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    processes.push_back(
        {static_cast<pid_t>(std::stoi(name)), parent, line.substr(open + 1, close - open - 1)});
  }
  return processes;
}

// The web processes this test process started, however deep (the sandbox puts them under
// bwrap).
std::vector<pid_t> WebProcesses() {
  const std::vector<ProcessInfo> processes = AllProcesses();
  std::vector<pid_t> ours{getpid()}, found;
  for (size_t i = 0; i < ours.size(); ++i) {
    for (const ProcessInfo& process : processes) {
      if (process.parent != ours[i]) continue;
      ours.push_back(process.pid);
      if (process.name.rfind("WebKitWebProces", 0) == 0) found.push_back(process.pid);
    }
  }
  return found;
}

TEST_F(EngineSafety, KilledWebProcessShowsTheErrorPage) {
  const std::vector<pid_t> pids = WebProcesses();
  ASSERT_FALSE(pids.empty());
  for (pid_t pid : pids) kill(pid, SIGKILL);
  ASSERT_TRUE(WaitForCompletes(2));
  EXPECT_EQ(LastTitle(), kCannotDisplayTitle);
  EXPECT_EQ(browser_->DocumentTitle(), kCannotDisplayTitle);
  // The view works again afterwards.
  ASSERT_TRUE(LoadAndWait(kPageUrl));
  EXPECT_EQ(LastTitle(), "Page");
}

TEST_F(EngineSafety, WebProcessEndedDuringALoadShowsTheErrorPage) {
  site().SetAnswer("www.cobalune.net", MockSite::Answer::LoginPage);
  browser_->Navigate("http://www.cobalune.net/ClientLogin.aspx");
  webkit_web_view_terminate_web_process(browser_->View());
  ASSERT_TRUE(WaitForCompletes(2));
  RunFor(1s);
  EXPECT_EQ(LastTitle(), kCannotDisplayTitle);
  EXPECT_EQ(events_.completes, 2);
}

}  // namespace
}  // namespace cobalune::fixture
