// A real input method for the tests that type Chinese: ibus with its pinyin engine (libpinyin),
// as a Chinese desktop runs it, for this process alone. With --input-method (main.cpp), before
// GTK starts, the process gets a session bus of its own (dbus-daemon), a home folder of its own
// under the process folder (ibus keeps its address, cache and the engine's user dictionary in
// the XDG folders the fixture already made private), and an ibus-daemon on that bus and the
// process's own X server, with libpinyin as its engine; GTK_IM_MODULE=ibus and
// XMODIFIERS=@im=ibus. The daemon and the bus end with the process. Nothing of the machine's
// own ibus, dconf or desktop is seen: the daemon's configuration (dconf, which the pinyin engine
// needs) is kept in the private XDG folders, GSettings stay in memory, and neither the panel nor
// the emoji picker is started (the page shows the composition itself).
//
// ibus's GTK 4 module waits for the daemon's answer to each key in a main loop of its own by
// default; the engine's view then handles a key release that arrives meanwhile inside its
// handling of the press, and loses that press's event (GTK criticals, which the tests make
// fatal). A person releases a key long after ibus has answered; the tests' keys come at once, so
// the module is asked to wait without a main loop (IBUS_ENABLE_SYNC_MODE=1). What the input
// method does with each key is the same.

#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>
#include <vector>

#include "GRef.h"

namespace cobalune::fixture {

// Starts it all; before GTK starts, on the process's own display. Throws std::runtime_error
// naming what is missing or did not start.
void StartInputMethod();
bool HasInputMethod();

// What a field's input method shows and commits, from the moment it is watched: a GTK text
// field's (its input method context, found on its key controller) or the page's (the view's
// input method context). Signals are read on the field's own context only: ibus's context, which
// it passes the signals of, emits some while it is being finalized, where a signal hook of the
// process's would see it.
class CompositionWatch {
 public:
  explicit CompositionWatch(GtkWidget* field);  // a GtkText, or an editable delegating to one
  explicit CompositionWatch(WebKitWebView* view);
  ~CompositionWatch();
  CompositionWatch(const CompositionWatch&) = delete;
  CompositionWatch& operator=(const CompositionWatch&) = delete;

  // Whether the context was found.
  bool Watching() const { return static_cast<bool>(context_); }
  // Whether a composition is shown now.
  bool Composing() const { return composing_; }
  // How often the composition changed so far.
  int Changes() const { return changes_; }
  // The texts committed, in order.
  const std::vector<std::string>& Commits() const { return commits_; }

 private:
  static void OnStart(GObject*, CompositionWatch* self) { self->composing_ = true; }
  static void OnEnd(GObject*, CompositionWatch* self) { self->composing_ = false; }
  static void OnChanged(GObject*, CompositionWatch* self) { ++self->changes_; }
  static void OnCommit(GObject*, const char* text, CompositionWatch* self) {
    self->commits_.push_back(text ? text : "");
  }
  void Connect(const char* start, const char* end, const char* changed, const char* commit);

  GRef<GObject> context_;
  bool composing_ = false;
  int changes_ = 0;
  std::vector<std::string> commits_;
};

}  // namespace cobalune::fixture
