// The login window's own keys: Tab and Shift+Tab go round the header's controls and the page's
// controls, or the error panel's while it shows (the engine alone would keep the focus in the
// page for ever); Ctrl with plus, minus, 0 or the wheel zooms the page; F5 and Ctrl+R reload,
// Escape stops the load, Alt+Left and Alt+Right move in the page's history. The keys are GTK
// shortcuts, matched as GNOME's programs match them on every keyboard layout.
//
// The window takes these keys before the page (the engine keeps every key that reaches it, and
// moves Tab into a trap past the page's last control). While the page's input method composes a
// word, each of them goes to the input method first, as in any text field: the window acts on
// it only when the input method leaves it alone.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "WebKitBrowser.h"

namespace cobalune {

enum class ZoomKey { kIn, kOut, kReset };
enum class PageKey { kReload, kStop, kBack, kForward };

class WindowKeys {
 public:
  // header: the header's controls in keyboard order; panel: the error panel's, in the round in
  // the page's place while they show. page: a page key was pressed; false lets the key go on
  // to the focused control. All must outlive this object, which stops listening when it goes.
  WindowKeys(GtkWindow* window, std::vector<GtkWidget*> header, std::vector<GtkWidget*> panel,
             WebKitBrowser& browser, std::function<void(ZoomKey)> zoom,
             std::function<bool(PageKey)> page);
  ~WindowKeys();
  WindowKeys(const WindowKeys&) = delete;
  WindowKeys& operator=(const WindowKeys&) = delete;

 private:
  // What a shortcut does.
  enum class Command {
    kReload,
    kStop,
    kBack,
    kForward,
    kZoomIn,
    kZoomOut,
    kZoomReset,
    kNext,
    kPrevious
  };
  void AddShortcut(const char* accelerators, Command command);
  static gboolean OnShortcut(GtkWidget* widget, GVariant* args, gpointer self);
  // true when the key was used.
  bool Run(Command command);
  // Whether the page holds the focus and its input method composes.
  bool PageComposing() const;
  static gboolean OnScroll(GtkEventControllerScroll* scroll, double dx, double dy,
                           WindowKeys* self);

  // Tab (forward) or Shift+Tab: true when the window moved the focus itself.
  bool MoveFocus(bool forward);
  // Puts the focus on the page's first (last) control; on the fallback when it has none.
  void EnterPage(bool first, GtkWidget* fallback);
  // The header's controls, then the error panel's that show.
  std::vector<GtkWidget*> Round() const;
  // The index in the round of the control holding the focus, -1 for none.
  static int RoundIndex(const std::vector<GtkWidget*>& round, GtkWidget* focus);

  GtkWindow* window_;
  std::vector<GtkWidget*> header_;
  std::vector<GtkWidget*> panel_;
  WebKitBrowser& browser_;
  std::function<void(ZoomKey)> zoom_;
  std::function<bool(PageKey)> page_;
  GtkEventController* keys_ = nullptr;    // owned by the window
  GtkEventController* scroll_ = nullptr;  // owned by the window
  // The command of each shortcut, by the shortcut's index in the controller.
  std::vector<Command> commands_;
  double wheel_ = 0;  // smooth scrolling not yet turned into a step
};

}  // namespace cobalune
