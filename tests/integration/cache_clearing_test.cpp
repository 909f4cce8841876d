// The cache button with the real engine: the login window loads a product channel through
// http_proxy and a page of another site, then clearing removes the product's cache records,
// keeps the other site's, and reports with its message box.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CacheClearing.h"
#include "Fixture.h"
#include "MainWindow.h"
#include "Utils.h"
#include "WebsiteDataCache.h"

namespace cobalune {
namespace {

using namespace std::chrono_literals;
using fixture::RunUntil;

constexpr char kOtherTitle[] = "Another site";

// One cache record as the engine reports it.
struct CacheRecord {
  std::string name;
  WebKitWebsiteDataTypes types;
};

bool IsProductRecord(const CacheRecord& record) {
  return std::any_of(ProductDomains.begin(), ProductDomains.end(), [&](std::string_view domain) {
    return record.name.find(domain) != std::string::npos;
  });
}

std::string Describe(const std::vector<CacheRecord>& records) {
  std::string text;
  for (const CacheRecord& record : records)
    text += record.name + " (types " + std::to_string(record.types) + ") ";
  return text.empty() ? "no records" : text;
}

// All windows of the process that are message boxes, each with a reference.
std::vector<GtkWindow*> MessageBoxes() {
  std::vector<GtkWindow*> boxes;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
    if (GTK_IS_MESSAGE_DIALOG(window))
      boxes.push_back(window);
    else
      g_object_unref(window);
  }
  return boxes;
}

void Release(std::vector<GtkWindow*>& windows) {
  for (GtkWindow* window : windows) g_object_unref(window);
  windows.clear();
}

std::string StringProperty(gpointer object, const char* name) {
  gchar* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

// The buttons a widget holds, its window's title bar left out.
void CollectButtons(GtkWidget* widget, std::vector<GtkWidget*>& buttons) {
  if (GTK_IS_HEADER_BAR(widget) || GTK_IS_WINDOW_CONTROLS(widget)) return;
  if (GTK_IS_BUTTON(widget)) buttons.push_back(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child))
    CollectButtons(child, buttons);
}

class CacheClearingTest : public fixture::GuiTest {
 protected:
  void TearDown() override {
    std::vector<GtkWindow*> boxes = MessageBoxes();
    for (GtkWindow* box : boxes) gtk_window_destroy(box);
    Release(boxes);
    login_.reset();
    FinalizeUtils(settings_);
    fixture::GuiTest::TearDown();
  }

  // Opens the login window on the stored channel (0: www.cobalune.com) and waits for its page.
  void OpenOnProductChannel(GtkApplication* application = nullptr) {
    settings_.AppDir = TestDir().string() + "/";
    LoadConfig(settings_);
    login_ = std::make_unique<MainWindow>(application, settings_);
    login_->Show();
    ASSERT_TRUE(RunUntil([&] { return !login_->Form().FirstLoad(); }));
    ASSERT_EQ(login_->Browser().DocumentTitle(), "Cobalune 登录");
    ASSERT_EQ(site().RequestCount("www.cobalune.com/ClientLogin.aspx"), 1);
  }

  // Loads a page of 127.0.0.1 (not through the proxy) in the login window's browser.
  void LoadOtherSite() {
    site().SetPage("127.0.0.1", "/other.html",
                   std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") +
                       kOtherTitle + "</title></head><body>elsewhere</body></html>");
    login_->Browser().Navigate(site().BaseUrl() + "other.html");
    ASSERT_TRUE(RunUntil([&] { return login_->Browser().DocumentTitle() == kOtherTitle; }));
  }

  // The cache records of the login window's network session (the default one).
  std::vector<CacheRecord> FetchRecords() {
    struct Result {
      bool done = false;
      std::vector<CacheRecord> records;
    };
    auto result = std::make_shared<Result>();
    WebKitNetworkSession* session =
        login_ ? webkit_web_view_get_network_session(login_->Browser().View())
               : webkit_network_session_get_default();
    WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(session);
    webkit_website_data_manager_fetch(
        manager, WebsiteDataCache::kCacheTypes, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
          std::unique_ptr<std::shared_ptr<Result>> held(
              static_cast<std::shared_ptr<Result>*>(data));
          Result& result = **held;
          GList* list = webkit_website_data_manager_fetch_finish(
              WEBKIT_WEBSITE_DATA_MANAGER(source), async, nullptr);
          for (GList* item = list; item; item = item->next) {
            auto* record = static_cast<WebKitWebsiteData*>(item->data);
            result.records.push_back(
                {webkit_website_data_get_name(record), webkit_website_data_get_types(record)});
          }
          g_list_free_full(list, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
          result.done = true;
        },
        new std::shared_ptr<Result>(result));
    EXPECT_TRUE(RunUntil([&] { return result->done; })) << "the engine gave no cache records";
    return result->records;
  }

  // Waits until the disk cache holds records of both sites.
  bool WaitForBothSitesCached(std::vector<CacheRecord>& records) {
    return RunUntil([&] {
      records = FetchRecords();
      const auto on_disk = [](const CacheRecord& record) {
        return (record.types & WEBKIT_WEBSITE_DATA_DISK_CACHE) != 0;
      };
      const bool product = std::any_of(records.begin(), records.end(), [&](const auto& record) {
        return IsProductRecord(record) && on_disk(record);
      });
      const bool other = std::any_of(records.begin(), records.end(), [&](const auto& record) {
        return record.name == "127.0.0.1" && on_disk(record);
      });
      return product && other;
    });
  }

  GtkWidget* Content() { return gtk_window_get_child(login_->Window()); }
  void ClickClearCache() {
    GtkWidget* button = login_->Control("btnClearCache");
    ASSERT_TRUE(gtk_widget_is_sensitive(button));
    g_signal_emit_by_name(button, "clicked");
  }

  // Waits for the message box, checks it as the user sees it and closes it with OK.
  void ExpectMessageAndClose() {
    std::vector<GtkWindow*> boxes;
    ASSERT_TRUE(RunUntil([&] {
      Release(boxes);
      boxes = MessageBoxes();
      return !boxes.empty();
    })) << "no message box";
    ASSERT_EQ(boxes.size(), 1u);
    GtkWindow* box = boxes.front();
    EXPECT_EQ(StringProperty(box, "text"), "清理完成");
    EXPECT_STREQ(gtk_window_get_title(box), "提示");
    EXPECT_EQ(StringProperty(box, "secondary-text"), "");
    GtkMessageType type = GTK_MESSAGE_INFO;
    g_object_get(box, "message-type", &type, nullptr);
    EXPECT_EQ(type, GTK_MESSAGE_OTHER);  // no icon
    EXPECT_TRUE(gtk_window_get_modal(box));
    EXPECT_EQ(gtk_window_get_transient_for(box), login_->Window());
    std::vector<GtkWidget*> buttons;
    CollectButtons(GTK_WIDGET(box), buttons);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK), buttons[0]);
    // The clearing is over: the window takes input again (the box, being modal, comes first).
    EXPECT_TRUE(gtk_widget_is_sensitive(Content()));
    EXPECT_TRUE(gtk_widget_is_sensitive(login_->Control("btnClearCache")));

    // OK closes the box.
    g_signal_emit_by_name(buttons[0], "clicked");
    Release(boxes);
    EXPECT_TRUE(RunUntil([] {
      std::vector<GtkWindow*> left = MessageBoxes();
      const bool none = left.empty();
      Release(left);
      return none;
    }));
  }

  // Runs a clearing of the login window's engine to its end: one started before has ended (or
  // been dropped) by then, since the engine answers in order.
  bool RunLaterClearing() {
    bool done = false;
    WebKitNetworkSession* session =
        login_ ? webkit_web_view_get_network_session(login_->Browser().View())
               : webkit_network_session_get_default();
    WebsiteDataCache::Clear(
        session, nullptr, [](IUrlCache& cache) { ClearProductCache(cache); },
        [&done] { done = true; });
    return RunUntil([&] { return done; });
  }

  Settings settings_;  // the program's, read from this test's folder
  std::unique_ptr<MainWindow> login_;
};

TEST_F(CacheClearingTest, RemovesTheProductsRecordsAndKeepsOthers) {
  OpenOnProductChannel();
  LoadOtherSite();
  std::vector<CacheRecord> records;
  ASSERT_TRUE(WaitForBothSitesCached(records)) << Describe(records);

  ClickClearCache();
  // The engine answers later; meanwhile the window takes no input: no second clearing, no
  // channel switch.
  EXPECT_FALSE(gtk_widget_is_sensitive(Content()));
  EXPECT_FALSE(gtk_widget_is_sensitive(login_->Control("btnClearCache")));
  EXPECT_FALSE(gtk_widget_is_sensitive(login_->Control("cbChanel")));
  ExpectMessageAndClose();

  records = FetchRecords();
  EXPECT_FALSE(std::any_of(records.begin(), records.end(), IsProductRecord)) << Describe(records);
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const CacheRecord& record) {
    return record.name == "127.0.0.1";
  })) << Describe(records);
  // The page on screen stays as it was.
  EXPECT_EQ(login_->Browser().DocumentTitle(), kOtherTitle);

  // With nothing of the product left, the message comes all the same.
  ClickClearCache();
  EXPECT_FALSE(gtk_widget_is_sensitive(Content()));
  ExpectMessageAndClose();
  records = FetchRecords();
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const CacheRecord& record) {
    return record.name == "127.0.0.1";
  })) << Describe(records);
}

TEST_F(CacheClearingTest, ClosingTheWindowDuringTheClearingIsHarmless) {
  OpenOnProductChannel();
  ClickClearCache();
  EXPECT_FALSE(gtk_widget_is_sensitive(Content()));
  login_.reset();  // the window is destroyed before the engine answers
  // No message box, no crash.
  ASSERT_TRUE(RunLaterClearing());
  std::vector<GtkWindow*> boxes = MessageBoxes();
  EXPECT_TRUE(boxes.empty());
  Release(boxes);
}

TEST_F(CacheClearingTest, ClosingTheWindowDuringTheClearingLeavesItClosed) {
  // The program runs on after its window closed, as while a hand-off launch holds it.
  auto application = GRef<GtkApplication>::Adopt(
      gtk_application_new("com.cobalune.LauncherTest", G_APPLICATION_NON_UNIQUE));
  ASSERT_TRUE(g_application_register(G_APPLICATION(application.get()), nullptr, nullptr));
  g_application_hold(G_APPLICATION(application.get()));
  OpenOnProductChannel(application.get());
  ClickClearCache();
  ASSERT_FALSE(gtk_widget_is_sensitive(Content()));

  // The user closes the window; the window object lives on with the program.
  gtk_window_close(login_->Window());
  ASSERT_TRUE(RunUntil([&] { return !gtk_widget_get_realized(GTK_WIDGET(login_->Window())); }));
  ASSERT_TRUE(RunLaterClearing());
  std::vector<GtkWindow*> boxes = MessageBoxes();
  EXPECT_TRUE(boxes.empty()) << "a box over the closed window";
  Release(boxes);
  EXPECT_FALSE(gtk_widget_is_sensitive(Content())) << "the closed window was re-enabled";
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(login_->Window())));

  login_.reset();
  g_application_release(G_APPLICATION(application.get()));
}

}  // namespace
}  // namespace cobalune
