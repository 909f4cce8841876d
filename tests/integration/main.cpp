// Entry of the integration tests: GTK is brought up once per process, after GoogleTest has
// read its flags, so that listing the tests needs no display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!::testing::GTEST_FLAG(list_tests)) {
    if (!gtk_init_check()) {
      fprintf(stderr, "No display: run the integration tests under tools/with-display.\n");
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}
