// A session bus of the test's own, and the desktop's settings portal on it as a test sets it up:
// the launcher's questions about the dark style and the text size reach only what the test
// says, never the machine's desktop.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GRef.h"

namespace cobalune::fixture {

// A dbus-daemon of the test's own, with no services it could start (so no real portal), ended
// with the object (and with the test process, should it crash).
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // The bus's address, as DBUS_SESSION_BUS_ADDRESS takes it; empty when it did not start.
  const std::string& Address() const { return address_; }
  // A new connection to it; null when it cannot be had.
  GRef<GDBusConnection> Connect() const;

 private:
  std::filesystem::path folder_;
  GRef<GSubprocess> daemon_;
  std::string address_;
};

// org.freedesktop.portal.Settings at /org/freedesktop/portal/desktop under the name
// org.freedesktop.portal.Desktop, answering from the values a test gives it; a key it was not
// given is not found, as with a real portal.
class FakeSettingsPortal {
 public:
  struct Options {
    // 1: Read only, as portals before ReadOne; 2: Read and ReadOne.
    unsigned version = 2;
    // Keeps every question unanswered until Answer(): a portal that is slow to start.
    bool hold = false;
  };

  FakeSettingsPortal(const PrivateBus& bus, Options options);
  ~FakeSettingsPortal();
  FakeSettingsPortal(const FakeSettingsPortal&) = delete;
  FakeSettingsPortal& operator=(const FakeSettingsPortal&) = delete;

  // Whether it owns the portal's name on the bus.
  bool Ready() const { return ready_; }
  // Gives the key its value (floating references are sunk) and, once asked, tells of the
  // change with SettingChanged.
  void Set(const std::string& ns, const std::string& key, GVariant* value);
  // Gives the key the value the desktop has before anybody asks, without a SettingChanged: a
  // signal sent now could reach a reader that subscribes meanwhile, as a change.
  void Preset(const std::string& ns, const std::string& key, GVariant* value);
  // The questions received so far, as "Method namespace key".
  const std::vector<std::string>& Questions() const { return questions_; }
  // Answers the questions held so far, and those to come at once.
  void Answer();

 private:
  static void OnMethodCall(GDBusConnection*, const char* sender, const char* path,
                           const char* interface, const char* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* OnGetProperty(GDBusConnection*, const char* sender, const char* path,
                                 const char* interface, const char* property, GError** error,
                                 gpointer self);
  void Reply(GDBusMethodInvocation* invocation);

  struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
  };
  using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
  struct NodeInfoUnref {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
  };

  Options options_;
  GRef<GDBusConnection> connection_;
  std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> introspection_;
  guint registration_ = 0;
  bool ready_ = false;
  std::map<std::pair<std::string, std::string>, VariantPtr> values_;
  std::vector<std::string> questions_;
  std::vector<GDBusMethodInvocation*> held_;  // each answered or failed exactly once
};

}  // namespace cobalune::fixture
