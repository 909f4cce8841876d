#include "InputMethod.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "Fixture.h"
#include "GRef.h"

namespace cobalune::fixture {
namespace {

namespace fs = std::filesystem;

// A program of this process's own, in a process group of its own (with the programs it starts:
// the daemon starts the engine), ended with this process, also when a test crashes. out_fd, when
// not -1, receives the program's standard output.
class Child {
 public:
  Child(const std::vector<std::string>& argv, int out_fd = -1) {
    GCharPtr program(g_find_program_in_path(argv.front().c_str()));
    if (!program) throw std::runtime_error(argv.front() + " is not installed");
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("cannot start " + argv.front());
    if (pid_ == 0) {
      // Only async-signal-safe calls here: other threads run.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      setpgid(0, 0);
      if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
      if (null >= 0) {
        if (out_fd < 0) dup2(null, STDOUT_FILENO);
        dup2(null, STDIN_FILENO);
      }
      execve(program.get(), args.data(), environ);
      _exit(127);
    }
    if (null >= 0) close(null);
  }
  ~Child() {
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool Running() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

// A line of the pipe's, waited for up to the limit.
std::string ReadLine(int fd, std::chrono::milliseconds limit) {
  std::string line;
  pollfd ready{fd, POLLIN, 0};
  char c = 0;
  while (poll(&ready, 1, int(limit.count())) == 1 && read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// What `ibus ARGS` prints, trimmed; empty when it failed to run.
std::string Ibus(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>("ibus")};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  gchar* out = nullptr;
  GError* error = nullptr;
  g_spawn_sync(nullptr, argv.data(), nullptr,
               GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
               &out, nullptr, nullptr, &error);
  GErrorPtr failed(error);
  GCharPtr text(out);
  return text ? g_strstrip(text.get()) : "";
}

struct InputMethodProcesses {
  std::unique_ptr<Child> bus;
  std::unique_ptr<Child> daemon;
};

InputMethodProcesses& Processes() {
  static InputMethodProcesses processes;
  return processes;
}

}  // namespace

void StartInputMethod() {
  if (HasInputMethod()) return;
  if (!HasOwnDisplay()) throw std::runtime_error("the input method needs a display of its own");
  const fs::path home = ProcessDir() / "home";
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);

  // The session bus, on which the daemon announces itself and GTK's module looks for it.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for dbus-daemon");
  Processes().bus = std::make_unique<Child>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address"}, fds[1]);
  close(fds[1]);
  const std::string address = ReadLine(fds[0], std::chrono::seconds(30));
  close(fds[0]);
  if (address.empty()) throw std::runtime_error("dbus-daemon did not start");
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  setenv("GTK_IM_MODULE", "ibus", 1);
  setenv("XMODIFIERS", "@im=ibus", 1);
  setenv("IBUS_ENABLE_SYNC_MODE", "1", 1);  // see InputMethod.h
  Processes().daemon = std::make_unique<Child>(
      std::vector<std::string>{"ibus-daemon", "--xim", "--replace", "--panel=disable",
                               "--emoji-extension=disable", "--cache=none"});

  // The daemon takes a moment to come up and to start the engine; `ibus engine` says which one
  // it has (setting it may report a failure and still work).
  const auto give_up = std::chrono::steady_clock::now() + kWaitLimit;
  while (Ibus({"engine"}) != "libpinyin") {
    if (!Processes().daemon->Running()) throw std::runtime_error("ibus-daemon ended");
    if (std::chrono::steady_clock::now() > give_up)
      throw std::runtime_error(
          "ibus did not take the libpinyin engine (is ibus-libpinyin installed?)");
    Ibus({"engine", "libpinyin"});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool HasInputMethod() {
  return Processes().daemon != nullptr;
}

CompositionWatch::CompositionWatch(GtkWidget* field) {
  if (GTK_IS_EDITABLE(field) && !GTK_IS_TEXT(field))
    field = GTK_WIDGET(gtk_editable_get_delegate(GTK_EDITABLE(field)));
  GListModel* controllers = gtk_widget_observe_controllers(field);
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && !Watching(); ++i) {
    auto controller = GRef<GObject>::Adopt(G_OBJECT(g_list_model_get_item(controllers, i)));
    if (!GTK_IS_EVENT_CONTROLLER_KEY(controller.get())) continue;
    if (GtkIMContext* context =
            gtk_event_controller_key_get_im_context(GTK_EVENT_CONTROLLER_KEY(controller.get())))
      context_ = GRef<GObject>::Ref(G_OBJECT(context));
  }
  g_object_unref(controllers);
  Connect("preedit-start", "preedit-end", "preedit-changed", "commit");
}

CompositionWatch::CompositionWatch(WebKitWebView* view) {
  context_ = GRef<GObject>::Ref(G_OBJECT(webkit_web_view_get_input_method_context(view)));
  Connect("preedit-started", "preedit-finished", "preedit-changed", "committed");
}

void CompositionWatch::Connect(const char* start, const char* end, const char* changed,
                               const char* commit) {
  if (!Watching()) return;
  g_signal_connect(context_.get(), start, G_CALLBACK(OnStart), this);
  g_signal_connect(context_.get(), end, G_CALLBACK(OnEnd), this);
  g_signal_connect(context_.get(), changed, G_CALLBACK(OnChanged), this);
  g_signal_connect(context_.get(), commit, G_CALLBACK(OnCommit), this);
}

CompositionWatch::~CompositionWatch() {
  if (Watching()) g_signal_handlers_disconnect_by_data(context_.get(), this);
}

}  // namespace cobalune::fixture
