// A test of the real login window: the program's settings read from the test's own folder, and
// the window, which ends before the rest of the test's fixture does.
#pragma once

#include <memory>

#include "Fixture.h"
#include "MainWindow.h"
#include "Settings.h"
#include "Utils.h"

namespace cobalune::fixture {

class LoginWindowFixture : public GuiTest {
 protected:
  void TearDown() override {
    login_.reset();
    FinalizeUtils(settings_);
    GuiTest::TearDown();
  }

  // Reads config.ini of the test's folder and opens the login window, which starts its first
  // channel's load.
  void OpenLoginWindow(const LoadBounds& bounds = LoadBoundsFromEnvironment()) {
    settings_.AppDir = TestDir().string() + "/";
    LoadConfig(settings_);
    login_ = std::make_unique<MainWindow>(nullptr, settings_, bounds);
    login_->Show();
  }

  Settings settings_;  // the program's, read from this test's folder
  std::unique_ptr<MainWindow> login_;
};

}  // namespace cobalune::fixture
