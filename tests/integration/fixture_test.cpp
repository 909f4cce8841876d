// The test fixture itself: what a test may do with the windows it is given.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Fixture.h"

namespace cobalune::fixture {
namespace {

class FixtureWindows : public GuiTest {};

TEST_F(FixtureWindows, WindowTheTestClosesItselfIsLetGoAtTheEnd) {
  GtkWindow* window = NewWindow(200, 100);
  ASSERT_TRUE(WaitForFrames(GTK_WIDGET(window)));
  gtk_window_close(window);
  ASSERT_TRUE(RunUntil([&] { return !gtk_widget_get_realized(GTK_WIDGET(window)); }));
  // The end of the test destroys it again: it is still there, and nothing happens (a critical
  // would end the test under G_DEBUG=fatal-criticals).
  EXPECT_TRUE(GTK_IS_WINDOW(window));
}

// What every test's process is given, whatever the machine has installed.
TEST(FixtureEnvironment, OnlyTheRecordingBrowserOpensWebAddresses) {
  for (const char* scheme : {"http", "https"}) {
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme);
    ASSERT_NE(handler, nullptr) << scheme;
    EXPECT_STREQ(g_app_info_get_id(handler), "cobalune-test-browser.desktop") << scheme;
    g_object_unref(handler);
  }
  // No application of the machine is seen, so none can stand in when the recorder fails.
  GList* all = g_app_info_get_all();
  std::vector<std::string> ids;
  for (GList* item = all; item; item = item->next)
    ids.emplace_back(g_app_info_get_id(G_APP_INFO(item->data)));
  g_list_free_full(all, g_object_unref);
  EXPECT_EQ(ids, std::vector<std::string>{"cobalune-test-browser.desktop"});
}

TEST(FixtureEnvironment, NoSystemFolderHoldsApplicationsOrConfiguration) {
  bool schemas = false;
  for (const char* const* dir = g_get_system_data_dirs(); *dir; ++dir) {
    EXPECT_TRUE(std::string_view(*dir).starts_with(ProcessDir().string())) << *dir;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(*dir) / "applications")) << *dir;
    schemas = schemas || std::filesystem::exists(std::filesystem::path(*dir) / "glib-2.0/schemas");
  }
  // What GTK needs of the machine's shared data is there.
  EXPECT_TRUE(schemas);
  for (const char* const* dir = g_get_system_config_dirs(); *dir; ++dir)
    EXPECT_TRUE(std::filesystem::is_empty(*dir)) << *dir;
}

TEST(FixtureEnvironment, EngineAndAccessibilitySettingsReachTheTest) {
  EXPECT_STREQ(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_STREQ(g_getenv("NO_AT_BRIDGE"), "1");
}

}  // namespace
}  // namespace cobalune::fixture
