#include "FakePortal.h"

#include <sys/prctl.h>

#include <csignal>

#include "Fixture.h"

namespace cobalune::fixture {
namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettingsInterface[] = "org.freedesktop.portal.Settings";

// The interface as xdg-desktop-portal describes it; ReadOne came with its second version.
std::string Introspection(unsigned version) {
  std::string xml =
      "<node><interface name='org.freedesktop.portal.Settings'>"
      "<method name='ReadAll'><arg type='as' name='namespaces' direction='in'/>"
      "<arg type='a{sa{sv}}' name='value' direction='out'/></method>"
      "<method name='Read'><arg type='s' name='namespace' direction='in'/>"
      "<arg type='s' name='key' direction='in'/><arg type='v' name='value' direction='out'/>"
      "</method>";
  if (version >= 2)
    xml +=
        "<method name='ReadOne'><arg type='s' name='namespace' direction='in'/>"
        "<arg type='s' name='key' direction='in'/><arg type='v' name='value' direction='out'/>"
        "</method>";
  xml +=
      "<signal name='SettingChanged'><arg type='s' name='namespace'/>"
      "<arg type='s' name='key'/><arg type='v' name='value'/></signal>"
      "<property name='version' type='u' access='read'/>"
      "</interface></node>";
  return xml;
}

}  // namespace

PrivateBus::PrivateBus() : folder_(MakeTempDir("bus")) {
  // No service folders: nothing on this bus is started on demand, a real portal least of all.
  const std::filesystem::path config = folder_ / "session.conf";
  WriteFile(config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:dir=" +
                folder_.string() +
                "</listen>\n"
                "  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n");
  auto launcher = GRef<GSubprocessLauncher>::Adopt(g_subprocess_launcher_new(
      GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
  // Ended with the test process, also when a test crashes.
  g_subprocess_launcher_set_child_setup(
      launcher.get(), [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
  const std::string config_option = "--config-file=" + config.string();
  GError* failure = nullptr;
  daemon_ = GRef<GSubprocess>::Adopt(
      g_subprocess_launcher_spawn(launcher.get(), &failure, "dbus-daemon", config_option.c_str(),
                                  "--nofork", "--print-address", nullptr));
  const GErrorPtr error(failure);
  if (!daemon_) {
    ADD_FAILURE() << "dbus-daemon did not start: " << (error ? error->message : "");
    return;
  }
  // The daemon prints its address once it listens; it ends, and the line stays empty, when it
  // cannot.
  auto lines = GRef<GDataInputStream>::Adopt(
      g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get())));
  const GCharPtr line(g_data_input_stream_read_line_utf8(lines.get(), nullptr, nullptr, nullptr));
  if (line) address_ = line.get();
  if (address_.empty()) ADD_FAILURE() << "dbus-daemon printed no address";
}

PrivateBus::~PrivateBus() {
  if (!daemon_) return;
  g_subprocess_send_signal(daemon_.get(), SIGTERM);
  g_subprocess_wait(daemon_.get(), nullptr, nullptr);
}

GRef<GDBusConnection> PrivateBus::Connect() const {
  if (address_.empty()) return {};
  GError* failure = nullptr;
  auto connection = GRef<GDBusConnection>::Adopt(g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &failure));
  const GErrorPtr error(failure);
  if (!connection) ADD_FAILURE() << "no connection to the test's bus: " << error->message;
  return connection;
}

FakeSettingsPortal::FakeSettingsPortal(const PrivateBus& bus, Options options)
    : options_(options), connection_(bus.Connect()) {
  if (!connection_) return;
  GError* failure = nullptr;
  introspection_.reset(
      g_dbus_node_info_new_for_xml(Introspection(options_.version).c_str(), &failure));
  GErrorPtr error(failure);
  if (!introspection_) {
    ADD_FAILURE() << error->message;
    return;
  }
  static const GDBusInterfaceVTable vtable{OnMethodCall, OnGetProperty, nullptr, {}};
  registration_ = g_dbus_connection_register_object(connection_.get(), kPortalPath,
                                                    introspection_->interfaces[0], &vtable, this,
                                                    nullptr, &failure);
  error.reset(failure);
  if (!registration_) {
    ADD_FAILURE() << error->message;
    return;
  }
  // The bus answers at once; 1 is "the primary owner".
  GVariant* reply = g_dbus_connection_call_sync(
      connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", kPortalName, 4u /* do not queue */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &failure);
  const VariantPtr owned(reply);
  error.reset(failure);
  guint32 result = 0;
  if (owned) g_variant_get(owned.get(), "(u)", &result);
  ready_ = result == 1;
  if (!ready_) ADD_FAILURE() << "the portal's name was not had: " << (error ? error->message : "");
}

FakeSettingsPortal::~FakeSettingsPortal() {
  for (GDBusMethodInvocation* invocation : held_)
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               "the portal went away");
  held_.clear();
  if (registration_) g_dbus_connection_unregister_object(connection_.get(), registration_);
  if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
}

void FakeSettingsPortal::Set(const std::string& ns, const std::string& key, GVariant* value) {
  VariantPtr held(g_variant_ref_sink(value));
  if (ready_)
    g_dbus_connection_emit_signal(
        connection_.get(), nullptr, kPortalPath, kSettingsInterface, "SettingChanged",
        g_variant_new("(ssv)", ns.c_str(), key.c_str(), held.get()), nullptr);
  values_[{ns, key}] = std::move(held);
}

void FakeSettingsPortal::Preset(const std::string& ns, const std::string& key, GVariant* value) {
  values_[{ns, key}] = VariantPtr(g_variant_ref_sink(value));
}

void FakeSettingsPortal::Answer() {
  options_.hold = false;
  std::vector<GDBusMethodInvocation*> held;
  held.swap(held_);
  for (GDBusMethodInvocation* invocation : held) Reply(invocation);
}

void FakeSettingsPortal::OnMethodCall(GDBusConnection*, const char*, const char*, const char*,
                                      const char* method, GVariant* parameters,
                                      GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<FakeSettingsPortal*>(data);
  std::string question = method;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) {
    const char* ns = nullptr;
    const char* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &ns, &key);
    question += std::string(" ") + ns + " " + key;
  }
  self->questions_.push_back(question);
  if (self->options_.hold)
    self->held_.push_back(invocation);
  else
    self->Reply(invocation);
}

void FakeSettingsPortal::Reply(GDBusMethodInvocation* invocation) {
  const std::string method = g_dbus_method_invocation_get_method_name(invocation);
  GVariant* parameters = g_dbus_method_invocation_get_parameters(invocation);
  if (method == "ReadAll") {
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
    std::map<std::string, std::vector<std::pair<std::string, GVariant*>>> by_namespace;
    for (const auto& [name, value] : values_)
      by_namespace[name.first].emplace_back(name.second, value.get());
    for (const auto& [ns, keys] : by_namespace) {
      GVariantBuilder entries;
      g_variant_builder_init(&entries, G_VARIANT_TYPE("a{sv}"));
      for (const auto& [key, value] : keys)
        g_variant_builder_add(&entries, "{sv}", key.c_str(), value);
      g_variant_builder_add(&all, "{sa{sv}}", ns.c_str(), &entries);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sa{sv}})", &all));
    return;
  }
  const char* ns = nullptr;
  const char* key = nullptr;
  g_variant_get(parameters, "(&s&s)", &ns, &key);
  const auto found = values_.find({ns, key});
  if (found == values_.end()) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  // Read wraps the value in one variant more than ReadOne does.
  GVariant* value = found->second.get();
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(v)", method == "Read" ? g_variant_new_variant(value) : value));
}

GVariant* FakeSettingsPortal::OnGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                            const char* property, GError** error, gpointer data) {
  if (g_strcmp0(property, "version") == 0)
    return g_variant_new_uint32(static_cast<FakeSettingsPortal*>(data)->options_.version);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace cobalune::fixture
