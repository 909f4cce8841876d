// Runs the real launcher as a separate process: a copy of build/cobalune in a folder of the
// test's own (so config.ini beside it is the test's), with the test process's environment
// (the mock site as http_proxy, private XDG folders, the recording default browser).
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "Fixture.h"
#include "RenderingChoice.h"

namespace cobalune::fixture {

// The rendering variables the tests' process set for its own windows (main.cpp). The programs
// it starts do not inherit them, so the launcher makes its own choice, as on a desktop.
void SetOwnRenderingChoice(std::vector<RenderingVariable> variables);
// The value of a variable a started program inherits.
std::optional<std::string> InheritedVariable(const char* name);

class Program {
 public:
  // Copies the launcher into folder; config.ini there is written when ini is not empty.
  explicit Program(const std::filesystem::path& folder, const std::string& ini = "");
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Starts it; environment entries given here replace or, when empty, remove the inherited.
  void Start(const std::map<std::string, std::string>& environment = {});
  // Waits for the process to end; false when it still runs after timeout.
  bool WaitForExit(Milliseconds timeout = kWaitLimit);
  bool Running() const { return process_ && !exited_; }
  // The exit status, once it has exited.
  int ExitStatus() const { return exit_status_; }
  std::string Stderr() const { return ReadFile(folder_ / "stderr.txt"); }
  std::string Config() const { return ReadFile(folder_ / "config.ini"); }
  void Terminate();
  // The process id while it runs.
  int ProcessId() const;

 private:
  std::filesystem::path folder_;
  GSubprocess* process_ = nullptr;
  bool exited_ = false;
  int exit_status_ = -1;
};

}  // namespace cobalune::fixture
