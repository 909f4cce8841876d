// The login window's own keys: Tab and Shift+Tab go round the header's controls and the page's
// controls (the engine alone would keep the focus in the page for ever), and Ctrl with plus,
// minus, 0 or the wheel zooms the page.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "WebKitBrowser.h"

namespace cobalune {

enum class ZoomKey { kIn, kOut, kReset };

class WindowKeys {
 public:
  // header: the header's controls in keyboard order. All must outlive this object, which
  // stops listening when it goes.
  WindowKeys(GtkWindow* window, std::vector<GtkWidget*> header, WebKitBrowser& browser,
             std::function<void(ZoomKey)> zoom);
  ~WindowKeys();
  WindowKeys(const WindowKeys&) = delete;
  WindowKeys& operator=(const WindowKeys&) = delete;

 private:
  static gboolean OnKey(GtkEventControllerKey* keys, guint keyval, guint keycode,
                        GdkModifierType state, WindowKeys* self);
  static gboolean OnScroll(GtkEventControllerScroll* scroll, double dx, double dy,
                           WindowKeys* self);

  // Tab (forward) or Shift+Tab: true when the window moved the focus itself.
  bool MoveFocus(bool forward);
  // Puts the focus on the page's first (last) control; on the fallback when it has none.
  void EnterPage(bool first, GtkWidget* fallback);
  // The index of the header control holding the focus, -1 for none.
  int HeaderIndex(GtkWidget* focus) const;

  GtkWindow* window_;
  std::vector<GtkWidget*> header_;
  WebKitBrowser& browser_;
  std::function<void(ZoomKey)> zoom_;
  GtkEventController* keys_ = nullptr;    // owned by the window
  GtkEventController* scroll_ = nullptr;  // owned by the window
  double wheel_ = 0;                      // smooth scrolling not yet turned into a step
};

}  // namespace cobalune
