// Entry of the integration tests: GTK is brought up once per process, after GoogleTest has
// read its flags, so that listing the tests needs no display. --own-display: see Fixture.h.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string_view>

#include "Fixture.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!::testing::GTEST_FLAG(list_tests)) {
    // Tests that give input through the X server run on an X server of their own.
    if (argc > 1 && std::string_view(argv[1]) == "--own-display")
      cobalune::fixture::StartOwnDisplay();
    if (!gtk_init_check()) {
      fprintf(stderr, "No display: run the integration tests under tools/with-display.\n");
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}
