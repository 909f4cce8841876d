// The real launcher's rendering choice reaches the engine's page process: the variables it sets
// before GTK starts are the ones the rule names for this machine, and a renderer the user chose
// is left alone.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "EngineAllocator.h"
#include "Fixture.h"
#include "Program.h"
#include "RenderingChoice.h"

namespace cobalune {
namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::string>;
using fixture::InheritedVariable;
using fixture::Program;
using fixture::RunUntil;

// The parent of a process, from /proc; -1 when it is gone.
int ParentOf(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(text.substr(name_end + 2));
  std::string state;
  int parent = -1;
  fields >> state >> parent;
  return parent;
}

// The launcher's page process (inside its sandbox, a few levels down).
std::optional<int> PageProcessOf(int launcher) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    std::getline(comm, command);
    if (command.rfind("WebKitWebProces", 0) != 0) continue;
    for (int pid = std::stoi(name), level = 0; pid > 1 && level < 6; ++level)
      if ((pid = ParentOf(pid)) == launcher) return std::stoi(name);
  }
  return std::nullopt;
}

Environment EnvironmentOf(int pid) {
  std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  Environment environment;
  for (std::string item; std::getline(environ, item, '\0');)
    if (const size_t equals = item.find('='); equals != std::string::npos)
      environment[item.substr(0, equals)] = item.substr(equals + 1);
  return environment;
}

// Whether the process has an EGL driver (a glvnd vendor library, libEGL_mesa and the like)
// loaded.
bool HasEglDriver(int pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("/libEGL_") != std::string::npos) return true;
  return false;
}

class RenderingChoiceTest : public fixture::GuiTest {
 protected:
  // Starts the launcher and returns its page process once the page is asked for.
  std::optional<int> StartAndFindPageProcess(Program& launcher, const Environment& environment) {
    launcher.Start(environment);
    if (!RunUntil([&] { return site().RequestCount("www.cobalune.com/ClientLogin.aspx") >= 1; }))
      return std::nullopt;
    return PageProcessOf(launcher.ProcessId());
  }
  std::optional<Environment> StartAndReadPageProcess(Program& launcher,
                                                     const Environment& environment) {
    const std::optional<int> page = StartAndFindPageProcess(launcher, environment);
    if (!page) return std::nullopt;
    return EnvironmentOf(*page);
  }
};

TEST_F(RenderingChoiceTest, ThePageProcessDrawsAsTheRuleChoseForThisMachine) {
  // What the rule says for this machine, with the user's variables as the program gets them.
  RenderingInputs inputs;
  // Probed as the launcher probes; where there are no GPU device nodes the tests' process left its
  // own EGL library without drivers, and asking it would find none.
  ProbeOpenGl(inputs);
  inputs.gdk_debug = InheritedVariable(kGdkDebugVariable);
  inputs.gdk_disable = InheritedVariable(kGdkDisableVariable);
  inputs.gtk_minor_version = gtk_get_minor_version();
  inputs.egl_vendors_chosen = InheritedVariable(kEglVendorFilesVariable).has_value() ||
                              InheritedVariable(kEglVendorDirsVariable).has_value();
  const std::vector<RenderingVariable> expected = RenderingVariables(inputs);

  Program launcher(TestDir() / "app");
  const std::optional<int> page_process = StartAndFindPageProcess(launcher, {});
  ASSERT_TRUE(page_process) << "no page process of the launcher";
  const std::optional<Environment> page = EnvironmentOf(*page_process);
  for (const RenderingVariable& variable : expected) {
    const auto found = page->find(variable.name);
    ASSERT_NE(found, page->end()) << variable.name << " was not set";
    EXPECT_EQ(found->second, variable.value) << variable.name;
  }
  if (expected.empty()) {  // a GPU: the engine's defaults
    EXPECT_EQ(page->count(kDisableCompositingVariable), 0u);
    EXPECT_EQ(page->count(kSkiaCpuRenderingVariable), 0u);
  }
  // The launcher's own process loads no EGL driver where nothing in it draws with OpenGL (the
  // engine's window side asks for one as the first load starts, before the page is asked for).
  // The page process gets the environment without the switch, so it finds its driver if it
  // wants one.
  if (StartEglWithoutDrivers(inputs)) {
    EXPECT_FALSE(HasEglDriver(launcher.ProcessId()));
  }
  EXPECT_EQ(page->count(kEglVendorFilesVariable),
            InheritedVariable(kEglVendorFilesVariable).has_value() ? 1u : 0u);
}

// The engine's processes, the page's among them, start with the larger allocator cache; the
// user's own tunables would be left as they are.
TEST_F(RenderingChoiceTest, ThePageProcessStartsWithTheLargerAllocatorCache) {
  Program launcher(TestDir() / "app");
  const std::optional<Environment> page =
      StartAndReadPageProcess(launcher, {{kGlibcTunablesVariable, ""}});
  ASSERT_TRUE(page) << "no page process of the launcher";
  ASSERT_EQ(page->count(kGlibcTunablesVariable), 1u);
  EXPECT_EQ(page->at(kGlibcTunablesVariable), kEngineAllocatorTunables);
}

TEST_F(RenderingChoiceTest, ARendererTheUserChoseIsLeftAlone) {
  Program launcher(TestDir() / "app");
  const std::optional<Environment> page =
      StartAndReadPageProcess(launcher, {{kGskRendererVariable, "gl"}});
  ASSERT_TRUE(page) << "no page process of the launcher";
  EXPECT_EQ(page->at(kGskRendererVariable), "gl");
  EXPECT_EQ(page->count(kDisableCompositingVariable), 0u);
  EXPECT_EQ(page->count(kSkiaCpuRenderingVariable), 0u);
  EXPECT_EQ(page->count(kGdkDebugVariable) + page->count(kGdkDisableVariable),
            static_cast<size_t>(InheritedVariable(kGdkDebugVariable).has_value() +
                                InheritedVariable(kGdkDisableVariable).has_value()));
}

}  // namespace
}  // namespace cobalune
