// The test fixture itself: what a test may do with the windows it is given.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace cobalune::fixture
