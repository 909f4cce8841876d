// The page's zoom kept in config.ini: a burst of steps is one write, made once the steps stop,
// and a step not yet written when the window goes is on disk before the window is gone. Writes
// are counted as the folder sees them: each write of config.ini renames a new file onto it.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Fixture.h"
#include "MainWindow.h"
#include "PageZoom.h"
#include "Utils.h"
#include "XInput.h"
#include "ZoomKeeper.h"

namespace cobalune {
namespace {

using fixture::RunUntil;
using fixture::XInput;

// Counts the files renamed onto config.ini in a folder, as the folder's monitor reports them.
class WriteCounter {
 public:
  explicit WriteCounter(const std::filesystem::path& folder) : folder_(folder) {
    auto dir = GRef<GFile>::Adopt(g_file_new_for_path(folder.c_str()));
    monitor_ = GRef<GFileMonitor>::Adopt(
        g_file_monitor_directory(dir.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
    g_signal_connect(monitor_.get(), "changed", G_CALLBACK(OnChanged), this);
  }
  ~WriteCounter() { g_signal_handlers_disconnect_by_data(monitor_.get(), this); }
  WriteCounter(const WriteCounter&) = delete;
  WriteCounter& operator=(const WriteCounter&) = delete;

  bool Watching() const { return static_cast<bool>(monitor_); }
  // The writes so far, once the monitor has reported everything that happened before the call:
  // the folder reports its events in order, so a file made now is reported after them all.
  int Writes() {
    const std::string marker = "marker-" + std::to_string(++markers_);
    fixture::WriteFile(folder_ / marker, "");
    EXPECT_TRUE(RunUntil([&] { return last_arrived_ == marker; }));
    return writes_;
  }

 private:
  static void OnChanged(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event,
                        WriteCounter* self) {
    GCharPtr name(g_file_get_basename(file));
    GCharPtr other_name(other ? g_file_get_basename(other) : nullptr);
    // A file written as a whole arrives by a rename onto its name.
    if (event == G_FILE_MONITOR_EVENT_RENAMED && other_name) {
      if (std::string(other_name.get()) == "config.ini") ++self->writes_;
      self->last_arrived_ = other_name.get();
    }
    if (event == G_FILE_MONITOR_EVENT_CREATED) self->last_arrived_ = name.get();
  }

  std::filesystem::path folder_;
  GRef<GFileMonitor> monitor_;
  int writes_ = 0;
  int markers_ = 0;
  std::string last_arrived_;
};

// The keeper itself, stepped as the window steps it.
class ZoomKeeperTest : public fixture::GuiTest {
 protected:
  void SetUp() override {
    fixture::GuiTest::SetUp();
    settings_.AppDir = TestDir().string() + "/";
    fixture::WriteFile(ConfigFileName(settings_), "[Custom]\nTitle=x\nZoom=100\n");
  }
  void TearDown() override {
    FinalizeUtils(settings_);
    fixture::GuiTest::TearDown();
  }
  std::string Config() const { return fixture::ReadFile(TestDir() / "config.ini"); }

  Settings settings_;
};

TEST_F(ZoomKeeperTest, StepsInARowAreWrittenOnceWhenTheyStop) {
  WriteCounter counter(TestDir());
  ASSERT_TRUE(counter.Watching());
  ZoomKeeper keeper(settings_);
  for (const int percent : {110, 120, 133, 150}) keeper.Keep(percent);
  EXPECT_TRUE(keeper.Due());
  ASSERT_TRUE(RunUntil([&] { return !keeper.Due(); }));
  ASSERT_TRUE(RunUntil([&] { return ReadZoom(settings_) == 150; }));
  EXPECT_EQ(counter.Writes(), 1);
  EXPECT_EQ(Config(), "[Custom]\nTitle=x\nZoom=150\n");

  // A later burst is a write of its own; one back to the stored value writes nothing.
  keeper.Keep(170);
  keeper.Keep(200);
  ASSERT_TRUE(RunUntil([&] { return ReadZoom(settings_) == 200; }));
  EXPECT_EQ(counter.Writes(), 2);
  keeper.Keep(240);
  keeper.Keep(200);
  ASSERT_TRUE(RunUntil([&] { return !keeper.Due(); }));
  keeper.WaitForWrites();
  EXPECT_EQ(counter.Writes(), 2);
}

TEST_F(ZoomKeeperTest, AStepNotYetWrittenIsOnDiskWhenTheKeeperEnds) {
  {
    ZoomKeeper keeper(settings_);
    keeper.Keep(67);
    ASSERT_TRUE(keeper.Due());
  }
  EXPECT_EQ(Config(), "[Custom]\nTitle=x\nZoom=67\n");
}

TEST_F(ZoomKeeperTest, AWriteThatFailsLeavesTheKeeperWorking) {
  // The folder's place is a plain file: no write can succeed there, root or not.
  Settings unwritable = settings_;
  unwritable.AppDir = ConfigFileName(settings_) + "/";
  {
    ZoomKeeper keeper(unwritable);
    keeper.Keep(80);
  }
  ZoomKeeper keeper(settings_);
  keeper.Keep(90);
  EXPECT_TRUE(RunUntil([&] { return ReadZoom(settings_) == 90; }));
  FinalizeUtils(unwritable);
}

// The login window stepped with the zoom keys typed through the X server.
class ZoomKeysTest : public fixture::GuiTest {
 protected:
  void SetUp() override {
    fixture::GuiTest::SetUp();
    ASSERT_EQ(input_.Unavailable(), "");
    settings_.AppDir = TestDir().string() + "/";
    fixture::WriteFile(ConfigFileName(settings_), "[Custom]\nZoom=100\n");
    LoadConfig(settings_);
    login_ = std::make_unique<MainWindow>(nullptr, settings_);
    login_->Show();
    ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(login_->Window())));
    input_.Focus(XInput::WindowOf(login_->Window()));
    ASSERT_TRUE(RunUntil([&] { return gtk_window_is_active(login_->Window()); }));
    ASSERT_TRUE(RunUntil([&] { return !login_->Form().FirstLoad(); }));
  }
  void TearDown() override {
    login_.reset();
    FinalizeUtils(settings_);
    fixture::GuiTest::TearDown();
  }
  bool PageZoomIs(int percent) const {
    return std::abs(webkit_web_view_get_zoom_level(login_->Browser().View()) - percent / 100.0) <
           1e-6;
  }

  XInput input_;
  Settings settings_;
  std::unique_ptr<MainWindow> login_;
};

TEST_F(ZoomKeysTest, ABurstOfStepsWritesTheFileOnce) {
  WriteCounter counter(TestDir());
  ASSERT_TRUE(counter.Watching());
  // Typed before the window handles any of them, so no pause comes between the steps.
  for (int i = 0; i < 4; ++i) input_.Key(XK_equal, false, true);
  ASSERT_TRUE(RunUntil([&] { return login_->Zoom() == 150 && PageZoomIs(150); }));
  ASSERT_TRUE(RunUntil([&] { return ReadZoom(settings_) == 150; }));
  EXPECT_EQ(counter.Writes(), 1);
}

TEST_F(ZoomKeysTest, AStepRightBeforeTheWindowGoesIsKept) {
  input_.Key(XK_minus, false, true);
  ASSERT_TRUE(RunUntil([&] { return login_->Zoom() == 90; }));
  login_.reset();
  EXPECT_EQ(ReadZoom(settings_), 90);
}

}  // namespace
}  // namespace cobalune
