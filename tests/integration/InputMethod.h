// A real input method for the tests that type Chinese, as a Chinese desktop runs it, for this
// process alone: ibus with its pinyin engine (libpinyin), or fcitx5 with its own pinyin. With
// --input-method (ibus) or --fcitx5 (main.cpp), before GTK starts, the process gets a session bus
// of its own (dbus-daemon), a home folder of its own under the process folder (the input method
// keeps its address, cache, configuration and the engine's user dictionary in the XDG folders
// the fixture already made private), and the input method's daemon on that bus and the
// process's own X server. The daemon and the bus end with the process. Nothing of the machine's
// own input method, dconf or desktop is seen.
//
// ibus: an ibus-daemon with libpinyin as its engine; GTK_IM_MODULE=ibus and XMODIFIERS=@im=ibus.
// Its configuration (dconf, which the pinyin engine needs) is kept in the private XDG folders,
// GSettings stay in memory, and neither the panel nor the emoji picker is started (the page
// shows the composition itself).
//
// ibus's GTK 4 module waits for the daemon's answer to each key in a main loop of its own by
// default; the engine's view then handles a key release that arrives meanwhile inside its
// handling of the press, and loses that press's event (GTK criticals, which the tests make
// fatal). A person releases a key long after ibus has answered; the tests' keys come at once, so
// the module is asked to wait without a main loop (IBUS_ENABLE_SYNC_MODE=1). What the input
// method does with each key is the same.
//
// fcitx5: a profile of its own (XDG_CONFIG_HOME/fcitx5/profile) with the US keyboard and pinyin,
// and only the addons it needs loaded (its D-Bus frontend and the pinyin engine; no panel, no
// X11 or Wayland connection, so the X server's keyboard stays as it is); GTK_IM_MODULE=fcitx and
// XMODIFIERS=@im=fcitx. fcitx5 begins each field with the keyboard, as a desktop does until the
// user presses its trigger key: TurnOnInputMethod() switches pinyin on as that key would,
// through fcitx5's controller on the bus. Its GTK 4 module waits for fcitx5's answer to each key
// without a main loop by default. Its log, which names each key it is given, is fcitx5.log in
// the process folder.

#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>
#include <vector>

#include "GRef.h"

namespace cobalune::fixture {

enum class InputMethodKind { kIbus, kFcitx5 };

// Starts it all; before GTK starts, on the process's own display. Throws std::runtime_error
// naming what is missing or did not start.
void StartInputMethod(InputMethodKind kind);
// Whether this input method was started.
bool HasInputMethod(InputMethodKind kind);
// The option that starts it (main.cpp).
const char* InputMethodOption(InputMethodKind kind);
// Switches pinyin on in the field fcitx5 last saw take the focus, as its trigger key would;
// whether it is on there now. ibus's engine is always on.
bool TurnOnInputMethod();
// How often fcitx5 was given the key (an X keysym, with Shift and Control as held), pressed,
// as its log says; -1 when the input method does not say (ibus). GTK's module waits for
// fcitx5's answer to a key, so once fcitx5 has it the window has handled it.
int KeysTheInputMethodWasGiven(unsigned keysym, bool shift = false, bool control = false);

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
  // The composition's text now.
  std::string Preedit() const;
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
  bool page_ = false;  // the view's context, else a GTK field's
  bool composing_ = false;
  int changes_ = 0;
  std::vector<std::string> commits_;
};

}  // namespace cobalune::fixture
