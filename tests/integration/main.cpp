// Entry of the integration tests: GTK is brought up once per process, after GoogleTest has
// read its flags, so that listing the tests needs no display. --own-display, --small-screen and
// --wayland: see Fixture.h; --input-method and --fcitx5 (an X server and an input method of the
// process's own, ibus or fcitx5): InputMethod.h.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "Fixture.h"
#include "InputMethod.h"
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
      using cobalune::fixture::InputMethodKind;
      const bool ibus = option == "--input-method", fcitx5 = option == "--fcitx5";
      // Tests that give input through the X server run on an X server of their own.
      if (option == "--own-display" || ibus || fcitx5) cobalune::fixture::StartOwnDisplay();
      if (option == "--small-screen") cobalune::fixture::StartOwnDisplay("1366x768x24");
      if (ibus || fcitx5) {
        try {
          cobalune::fixture::StartInputMethod(ibus ? InputMethodKind::kIbus
                                                   : InputMethodKind::kFcitx5);
        } catch (const std::exception& error) {
          fprintf(stderr, "No input method for the tests: %s.\n", error.what());
          return 1;
        }
      } else {
        // GTK takes an input method module of the machine's (ibus, fcitx) when one is
        // installed; the other tests type without one, as they always did.
        setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
      }
      cobalune::fixture::UseX();
    }
    // The windows made here are drawn the way the launcher draws them on this machine.
    cobalune::fixture::SetOwnRenderingChoice(cobalune::ChooseRendering());
    // The shared X server may turn a connection away for a moment while several test processes
    // start at once on a loaded machine (seen on two cores): the display is asked for again for
    // up to 10 s. GTK counts itself started after its first try, display or not.
    bool up = gtk_init_check();
    for (int attempt = 0; !up && attempt < 200; ++attempt) {
      g_usleep(50 * 1000);
      if (GdkDisplay* display = gdk_display_open(nullptr)) {
        gdk_display_manager_set_default_display(gdk_display_manager_get(), display);
        up = true;
      }
    }
    if (!up) {
      const char* x = getenv("DISPLAY");
      const char* wayland = getenv("WAYLAND_DISPLAY");
      fprintf(stderr,
              "No display (DISPLAY=%s, WAYLAND_DISPLAY=%s): run the integration tests under "
              "tools/with-display.\n",
              x ? x : "", wayland ? wayland : "");
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}
