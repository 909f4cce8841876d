// The choice between OpenGL and CPU rendering, made before GTK and WebKit start.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "RenderingChoice.h"

namespace cobalune {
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
};

// Names the case in CTest's list and in failures (by default its raw bytes are printed).
void PrintTo(const ChoiceCase& c, std::ostream* out) {
  *out << c.name;
}

class RenderingChoices : public testing::TestWithParam<ChoiceCase> {};

TEST_P(RenderingChoices, Decided) {
  const ChoiceCase& c = GetParam();
  EXPECT_EQ(ShouldUseCpuRendering({c.skia_cpu_rendering, c.gsk_renderer, c.devices}),
            c.cpu_rendering);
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
        ChoiceCase{"UserGskWithGpu", {}, "ngl", Devices{{kGpu}}, false}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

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
