// The choice between OpenGL and CPU rendering, made before GTK and WebKit start.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "RenderingChoice.h"

namespace cobalune {

// Found by GoogleTest next to the type, so a failure names the variables.
void PrintTo(const RenderingVariable& v, std::ostream* out) {
  *out << v.name << "=" << v.value;
}

namespace {

using Devices = std::optional<std::vector<GlDevice>>;
constexpr GlDevice kGpu = GlDevice::Hardware;
constexpr GlDevice kSoftware = GlDevice::Software;

struct ChoiceCase {
  const char* name;
  std::optional<std::string> skia_cpu_rendering;
  std::optional<std::string> gsk_renderer;
  Devices devices;
  bool cpu_rendering;
  std::optional<std::string> disable_compositing = std::nullopt;
};

// Names the case in CTest's list and in failures (by default its raw bytes are printed).
void PrintTo(const ChoiceCase& c, std::ostream* out) {
  *out << c.name;
}

class RenderingChoices : public testing::TestWithParam<ChoiceCase> {};

TEST_P(RenderingChoices, Decided) {
  const ChoiceCase& c = GetParam();
  RenderingInputs inputs{c.skia_cpu_rendering, c.gsk_renderer, c.devices};
  inputs.disable_compositing = c.disable_compositing;
  EXPECT_EQ(ShouldUseCpuRendering(inputs), c.cpu_rendering);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RenderingChoices,
    testing::Values(
        // Only a software renderer: CPU rendering.
        ChoiceCase{"SoftwareOnly", {}, {}, Devices{{kSoftware}}, true},
        ChoiceCase{"TwoSoftware", {}, {}, Devices{{kSoftware, kSoftware}}, true},
        // A GPU anywhere: the defaults stay.
        ChoiceCase{"HardwareOnly", {}, {}, Devices{{kGpu}}, false},
        ChoiceCase{"HardwareAndSoftware", {}, {}, Devices{{kGpu, kSoftware}}, false},
        ChoiceCase{"SoftwareAndHardware", {}, {}, Devices{{kSoftware, kGpu}}, false},
        // No OpenGL at all, or devices unknown: the defaults stay.
        ChoiceCase{"NoDevices", {}, {}, Devices{std::vector<GlDevice>{}}, false},
        ChoiceCase{"DevicesUnknown", {}, {}, std::nullopt, false},
        // The user's own values are never overridden, whatever they are.
        ChoiceCase{"UserSkiaOn", "1", {}, Devices{{kSoftware}}, false},
        ChoiceCase{"UserSkiaOff", "0", {}, Devices{{kSoftware}}, false},
        ChoiceCase{"UserSkiaEmpty", "", {}, Devices{{kSoftware}}, false},
        ChoiceCase{"UserGskGl", {}, "gl", Devices{{kSoftware}}, false},
        ChoiceCase{"UserGskCairo", {}, "cairo", Devices{{kSoftware}}, false},
        ChoiceCase{"UserGskEmpty", {}, "", Devices{{kSoftware}}, false},
        ChoiceCase{"UserBoth", "1", "cairo", Devices{{kSoftware}}, false},
        ChoiceCase{"UserGskWithGpu", {}, "ngl", Devices{{kGpu}}, false},
        // The user's own choice of compositing counts as a choice of renderer.
        ChoiceCase{"UserCompositingOff", {}, {}, Devices{{kSoftware}}, false, "1"},
        ChoiceCase{"UserCompositingOn", {}, {}, Devices{{kSoftware}}, false, "0"},
        ChoiceCase{"UserCompositingEmpty", {}, {}, Devices{{kSoftware}}, false, ""}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

using Variables = std::vector<RenderingVariable>;
const RenderingVariable kCairo{"GSK_RENDERER", "cairo"};
const RenderingVariable kSkiaCpu{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"};
const RenderingVariable kNoCompositing{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"};
const RenderingVariable kGtkNoGlBefore416{"GDK_DEBUG", "gl-disable"};
const RenderingVariable kGtkNoGlFrom416{"GDK_DISABLE", "gl"};

struct VariablesCase {
  const char* name;
  unsigned gtk_minor_version;
  std::optional<std::string> gdk_debug;
  std::optional<std::string> gdk_disable;
  Devices devices;
  Variables set;
};

void PrintTo(const VariablesCase& c, std::ostream* out) {
  *out << c.name;
}

class RenderingVariablesSet : public testing::TestWithParam<VariablesCase> {};

TEST_P(RenderingVariablesSet, AsDecided) {
  const VariablesCase& c = GetParam();
  RenderingInputs inputs{{}, {}, c.devices};
  inputs.gdk_debug = c.gdk_debug;
  inputs.gdk_disable = c.gdk_disable;
  inputs.gtk_minor_version = c.gtk_minor_version;
  EXPECT_EQ(RenderingVariables(inputs), c.set);
  // The machine has GPU device nodes, so EGL was asked and has started with its drivers.
  EXPECT_FALSE(StartEglWithoutDrivers(inputs));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RenderingVariablesSet,
    testing::Values(
        // Debian 12's GTK 4.8 and Debian 13's 4.18 name the switch that keeps OpenGL off
        // differently; 4.16 is the first to take GDK_DISABLE.
        VariablesCase{"Gtk48",
                      8,
                      {},
                      {},
                      Devices{{kSoftware}},
                      {kCairo, kSkiaCpu, kNoCompositing, kGtkNoGlBefore416}},
        VariablesCase{"Gtk414",
                      14,
                      {},
                      {},
                      Devices{{kSoftware}},
                      {kCairo, kSkiaCpu, kNoCompositing, kGtkNoGlBefore416}},
        VariablesCase{"Gtk416",
                      16,
                      {},
                      {},
                      Devices{{kSoftware}},
                      {kCairo, kSkiaCpu, kNoCompositing, kGtkNoGlFrom416}},
        VariablesCase{"Gtk418",
                      18,
                      {},
                      {},
                      Devices{{kSoftware}},
                      {kCairo, kSkiaCpu, kNoCompositing, kGtkNoGlFrom416}},
        // The user's own GTK flags stay as they are; the rest is still set.
        VariablesCase{"UserGdkDebugGtk48",
                      8,
                      "opengl",
                      {},
                      Devices{{kSoftware}},
                      {kCairo, kSkiaCpu, kNoCompositing}},
        VariablesCase{"UserGdkDebugEmptyGtk48",
                      8,
                      "",
                      {},
                      Devices{{kSoftware}},
                      {kCairo, kSkiaCpu, kNoCompositing}},
        VariablesCase{"UserGdkDisableGtk418",
                      18,
                      {},
                      "vulkan",
                      Devices{{kSoftware}},
                      {kCairo, kSkiaCpu, kNoCompositing}},
        // Each release reads only its own variable, so the other one does not hold it back.
        VariablesCase{"UserGdkDisableGtk48",
                      8,
                      {},
                      "vulkan",
                      Devices{{kSoftware}},
                      {kCairo, kSkiaCpu, kNoCompositing, kGtkNoGlBefore416}},
        VariablesCase{"UserGdkDebugGtk418",
                      18,
                      "opengl",
                      {},
                      Devices{{kSoftware}},
                      {kCairo, kSkiaCpu, kNoCompositing, kGtkNoGlFrom416}},
        // With a GPU, or without knowing, nothing is set.
        VariablesCase{"GpuGtk48", 8, {}, {}, Devices{{kGpu}}, {}},
        VariablesCase{"GpuGtk418", 18, {}, {}, Devices{{kGpu, kSoftware}}, {}},
        VariablesCase{"DevicesUnknown", 8, {}, {}, std::nullopt, {}}),
    [](const testing::TestParamInfo<VariablesCase>& info) { return std::string(info.param.name); });

// A machine without GPU device nodes: EGL is not asked, the software rasteriser is all there is,
// and the launcher's own process starts EGL without drivers unless GTK's switch or the drivers
// are the user's.
struct NoGpuNodesCase {
  const char* name;
  unsigned gtk_minor_version;
  std::optional<std::string> gdk_debug;
  std::optional<std::string> gdk_disable;
  bool egl_vendors_chosen;
  Variables set;
  bool without_drivers;
};

void PrintTo(const NoGpuNodesCase& c, std::ostream* out) {
  *out << c.name;
}

class NoGpuNodes : public testing::TestWithParam<NoGpuNodesCase> {};

TEST_P(NoGpuNodes, AsDecided) {
  const NoGpuNodesCase& c = GetParam();
  RenderingInputs inputs;
  inputs.gpu_device_nodes = false;
  inputs.gdk_debug = c.gdk_debug;
  inputs.gdk_disable = c.gdk_disable;
  inputs.egl_vendors_chosen = c.egl_vendors_chosen;
  inputs.gtk_minor_version = c.gtk_minor_version;
  EXPECT_EQ(RenderingVariables(inputs), c.set);
  EXPECT_EQ(StartEglWithoutDrivers(inputs), c.without_drivers);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoGpuNodes,
    testing::Values(
        NoGpuNodesCase{
            "Gtk48", 8, {}, {}, false, {kCairo, kSkiaCpu, kNoCompositing, kGtkNoGlBefore416}, true},
        NoGpuNodesCase{
            "Gtk418", 18, {}, {}, false, {kCairo, kSkiaCpu, kNoCompositing, kGtkNoGlFrom416}, true},
        NoGpuNodesCase{
            "UserGdkDebugGtk48", 8, "opengl", {}, false, {kCairo, kSkiaCpu, kNoCompositing}, false},
        NoGpuNodesCase{"UserGdkDisableGtk418",
                       18,
                       {},
                       "vulkan",
                       false,
                       {kCairo, kSkiaCpu, kNoCompositing},
                       false},
        // GTK 4.8 reads only GDK_DEBUG: the launcher's switch still holds OpenGL off.
        NoGpuNodesCase{"UserGdkDisableGtk48",
                       8,
                       {},
                       "vulkan",
                       false,
                       {kCairo, kSkiaCpu, kNoCompositing, kGtkNoGlBefore416},
                       true},
        NoGpuNodesCase{"UserEglDriversGtk418",
                       18,
                       {},
                       {},
                       true,
                       {kCairo, kSkiaCpu, kNoCompositing, kGtkNoGlFrom416},
                       false}),
    [](const testing::TestParamInfo<NoGpuNodesCase>& info) {
      return std::string(info.param.name);
    });

TEST(NoGpuNodes, ARendererTheUserChoseStays) {
  for (RenderingInputs inputs :
       {RenderingInputs{"1", {}, std::nullopt}, RenderingInputs{{}, "gl", std::nullopt}}) {
    inputs.gpu_device_nodes = false;
    inputs.gtk_minor_version = 18;
    EXPECT_TRUE(RenderingVariables(inputs).empty());
    EXPECT_FALSE(StartEglWithoutDrivers(inputs));
  }
}

TEST(RenderingVariablesSet, NoneWhenTheUserChoseARenderer) {
  for (RenderingInputs inputs : {RenderingInputs{"0", {}, Devices{{kSoftware}}},
                                 RenderingInputs{{}, "gl", Devices{{kSoftware}}}}) {
    inputs.gtk_minor_version = 8;
    EXPECT_TRUE(RenderingVariables(inputs).empty());
  }
  RenderingInputs compositing{{}, {}, Devices{{kSoftware}}};
  compositing.disable_compositing = "0";
  EXPECT_TRUE(RenderingVariables(compositing).empty());
}

TEST(RenderingChoice, DevicesClassifiedByTheirExtensions) {
  // Mesa's llvmpipe as EGL lists it on a machine without a GPU.
  EXPECT_EQ(ClassifyEglDevice("EGL_MESA_device_software EGL_EXT_device_drm_render_node"),
            GlDevice::Software);
  EXPECT_EQ(ClassifyEglDevice("EGL_EXT_device_drm_render_node EGL_MESA_device_software"),
            GlDevice::Software);
  // A GPU through Mesa's render node, and one of the proprietary driver.
  EXPECT_EQ(ClassifyEglDevice("EGL_EXT_device_drm EGL_EXT_device_drm_render_node"),
            GlDevice::Hardware);
  EXPECT_EQ(ClassifyEglDevice("EGL_NV_device_cuda EGL_EXT_device_drm"), GlDevice::Hardware);
  EXPECT_EQ(ClassifyEglDevice(""), GlDevice::Hardware);
  // Only whole names count.
  EXPECT_EQ(ClassifyEglDevice("EGL_MESA_device_software_x"), GlDevice::Hardware);
  EXPECT_EQ(ClassifyEglDevice("X_EGL_MESA_device_software"), GlDevice::Hardware);
}

TEST(RenderingChoice, ExtensionNamesMatchWhole) {
  EXPECT_TRUE(HasExtension("a b c", "a"));
  EXPECT_TRUE(HasExtension("a b c", "b"));
  EXPECT_TRUE(HasExtension("a b c", "c"));
  EXPECT_TRUE(HasExtension("a  b ", "b"));
  EXPECT_FALSE(HasExtension("ab c", "a"));
  EXPECT_FALSE(HasExtension("", "a"));
  EXPECT_FALSE(HasExtension("a b c", ""));
}

}  // namespace
}  // namespace cobalune
