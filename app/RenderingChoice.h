// How the launcher draws: on a machine whose only OpenGL renderer is a software one (no GPU, a
// virtual machine, a remote session), drawing with OpenGL means emulating the GPU on the CPU,
// which paints the login page far later than drawing on the CPU directly. There the launcher
// asks GTK and WebKit for CPU rendering, unless the user chose a renderer.
//
// The decision is display-free and lives in this header, so the unit tests need no display and
// no OpenGL; ChooseRendering() runs the probe and applies it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cobalune {

// The variables that choose the renderers; the launcher sets both or neither.
inline constexpr char kSkiaCpuRenderingVariable[] = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
inline constexpr char kGskRendererVariable[] = "GSK_RENDERER";
// Their values for CPU rendering.
inline constexpr char kSkiaCpuRenderingValue[] = "1";
inline constexpr char kGskCpuRendererValue[] = "cairo";

// An OpenGL device the system's EGL library offers.
enum class GlDevice { Hardware, Software };

// Whether a space-separated extension list names the extension exactly.
inline bool HasExtension(std::string_view list, std::string_view name) {
  if (name.empty()) return false;
  while (!list.empty()) {
    const size_t end = list.find(' ');
    if (list.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

// A device by its EGL device extensions: Mesa's software rasteriser (llvmpipe, softpipe) says
// so with EGL_MESA_device_software; every other device is a GPU.
inline GlDevice ClassifyEglDevice(std::string_view device_extensions) {
  return HasExtension(device_extensions, "EGL_MESA_device_software") ? GlDevice::Software
                                                                     : GlDevice::Hardware;
}

struct RenderingInputs {
  // The user's values of the two variables; nullopt when not set (an empty value is set).
  std::optional<std::string> skia_cpu_rendering;
  std::optional<std::string> gsk_renderer;
  // The OpenGL devices; nullopt when they could not be listed.
  std::optional<std::vector<GlDevice>> devices;
};

// CPU rendering when the user set neither variable and every OpenGL device there is, at least
// one, is a software one. With a GPU, with no OpenGL at all, or when the devices are unknown,
// the engine's defaults stay.
inline bool ShouldUseCpuRendering(const RenderingInputs& inputs) {
  if (inputs.skia_cpu_rendering || inputs.gsk_renderer) return false;
  if (!inputs.devices || inputs.devices->empty()) return false;
  for (GlDevice device : *inputs.devices)
    if (device != GlDevice::Software) return false;
  return true;
}

// Lists the OpenGL devices through the EGL library (libEGL.so.1, loaded here and kept loaded:
// GTK loads it anyway when it draws with OpenGL). No display connection, no driver loaded:
// a few milliseconds. nullopt when EGL or its device enumeration is missing.
std::optional<std::vector<GlDevice>> ListGlDevices();

// Runs before GTK and WebKit start, while the process has one thread: reads the two variables,
// lists the devices only when the user set neither, and sets both for CPU rendering when
// ShouldUseCpuRendering says so. The engine's processes inherit them.
void ChooseRendering();

}  // namespace cobalune
