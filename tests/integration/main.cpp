// Entry of the integration tests: GTK is brought up once per process, after GoogleTest has
// read its flags, so that listing the tests needs no display. --own-display, --small-screen and
// --wayland: see Fixture.h.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string_view>

#include "Fixture.h"
#include "Program.h"
#include "RenderingChoice.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!::testing::GTEST_FLAG(list_tests)) {
    const std::string_view option = argc > 1 ? argv[1] : "";
    if (option == "--wayland") {
      if (!cobalune::fixture::UseTestCompositor()) {
        fprintf(stderr,
                "No Wayland compositor for the tests: run them under tools/with-display, with "
                "weston installed.\n");
        return 1;
      }
    } else {
      // Tests that give input through the X server run on an X server of their own.
      if (option == "--own-display") cobalune::fixture::StartOwnDisplay();
      if (option == "--small-screen") cobalune::fixture::StartOwnDisplay("1366x768x24");
      cobalune::fixture::UseX();
    }
    // The windows made here are drawn the way the launcher draws them on this machine.
    cobalune::fixture::SetOwnRenderingChoice(cobalune::ChooseRendering());
    if (!gtk_init_check()) {
      fprintf(stderr, "No display: run the integration tests under tools/with-display.\n");
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}
