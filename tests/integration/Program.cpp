#include "Program.h"

#include <csignal>
#include <cstdlib>

namespace cobalune::fixture {

namespace fs = std::filesystem;

namespace {
std::vector<RenderingVariable> own_rendering_choice;
}  // namespace

void SetOwnRenderingChoice(std::vector<RenderingVariable> variables) {
  own_rendering_choice = std::move(variables);
}

std::optional<std::string> InheritedVariable(const char* name) {
  for (const RenderingVariable& variable : own_rendering_choice)
    if (std::string_view(variable.name) == name) return std::nullopt;
  const char* value = g_getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

Program::Program(const fs::path& folder, const std::string& ini) : folder_(folder) {
  fs::create_directories(folder_);
  fs::copy_file(fs::path(COBALUNE_BINARY_DIR) / "cobalune", folder_ / "cobalune",
                fs::copy_options::overwrite_existing);
  if (!ini.empty()) WriteFile(folder_ / "config.ini", ini);
}

Program::~Program() {
  if (Running()) {
    Terminate();
    WaitForExit(5s);
  }
  if (process_) g_object_unref(process_);
}

void Program::Start(const std::map<std::string, std::string>& environment) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  for (const RenderingVariable& variable : own_rendering_choice)
    g_subprocess_launcher_unsetenv(launcher, variable.name);
  for (const auto& [name, value] : environment) {
    if (value.empty())
      g_subprocess_launcher_unsetenv(launcher, name.c_str());
    else
      g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
  }
  g_subprocess_launcher_set_stderr_file_path(launcher, (folder_ / "stderr.txt").c_str());
  const std::string program = (folder_ / "cobalune").string();
  GError* error = nullptr;
  process_ = g_subprocess_launcher_spawn(launcher, &error, program.c_str(), nullptr);
  g_object_unref(launcher);
  if (!process_) {
    ADD_FAILURE() << "cannot start " << program << ": " << error->message;
    g_error_free(error);
    exited_ = true;
    return;
  }
  g_subprocess_wait_async(
      process_, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Program*>(data);
        g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
        self->exit_status_ = g_subprocess_get_if_exited(G_SUBPROCESS(source))
                                 ? g_subprocess_get_exit_status(G_SUBPROCESS(source))
                                 : 128 + g_subprocess_get_term_sig(G_SUBPROCESS(source));
        self->exited_ = true;
      },
      this);
}

bool Program::WaitForExit(Milliseconds timeout) {
  return RunUntil([&] { return exited_; }, timeout);
}

void Program::Terminate() {
  if (Running()) g_subprocess_send_signal(process_, SIGTERM);
}

int Program::ProcessId() const {
  const char* id = Running() ? g_subprocess_get_identifier(process_) : nullptr;
  return id ? std::atoi(id) : -1;
}

}  // namespace cobalune::fixture
