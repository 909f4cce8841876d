// How the launcher draws: on a machine whose only OpenGL renderer is a software one (no GPU, a
// virtual machine, a remote session), drawing with OpenGL means emulating the GPU on the CPU:
// the software rasteriser compiles a shader for each kind of thing drawn, one after the other,
// and the login page is painted far later than when it is drawn on the CPU directly. There the
// launcher draws on the CPU: GTK without OpenGL (it then never loads a GL driver), the engine
// without accelerated compositing and with its CPU painter, unless the user chose a renderer.
//
// The decision is display-free and lives in this header, so the unit tests need no display and
// no OpenGL; ChooseRendering() runs the probe and applies it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cobalune {

// The variables that choose the renderers: a user who set any of them chose a renderer.
inline constexpr char kSkiaCpuRenderingVariable[] = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
inline constexpr char kGskRendererVariable[] = "GSK_RENDERER";
inline constexpr char kDisableCompositingVariable[] = "WEBKIT_DISABLE_COMPOSITING_MODE";
// GTK's switch that keeps it from setting up OpenGL: a GDK_DEBUG value before GTK 4.16, a
// GDK_DISABLE value from 4.16 on (4.16 and later warn about the old value and ignore it).
inline constexpr char kGdkDebugVariable[] = "GDK_DEBUG";
inline constexpr char kGdkDisableVariable[] = "GDK_DISABLE";
inline constexpr unsigned kGdkDisableSinceMinor = 16;
// Their values for CPU rendering.
inline constexpr char kSkiaCpuRenderingValue[] = "1";
inline constexpr char kGskCpuRendererValue[] = "cairo";
inline constexpr char kDisableCompositingValue[] = "1";
inline constexpr char kGdkDebugNoGlValue[] = "gl-disable";
inline constexpr char kGdkDisableNoGlValue[] = "gl";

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
  // The user's values of the renderer variables; nullopt when not set (an empty value is set).
  std::optional<std::string> skia_cpu_rendering;
  std::optional<std::string> gsk_renderer;
  // The OpenGL devices; nullopt when they could not be listed.
  std::optional<std::vector<GlDevice>> devices;
  // The user's WEBKIT_DISABLE_COMPOSITING_MODE, a renderer variable too.
  std::optional<std::string> disable_compositing = std::nullopt;
  // The user's GTK switches, each left as the user set it.
  std::optional<std::string> gdk_debug = std::nullopt;
  std::optional<std::string> gdk_disable = std::nullopt;
  // GTK 4's minor version, which names the switch that turns OpenGL off.
  unsigned gtk_minor_version = 0;
};

// CPU rendering when the user set none of the renderer variables and every OpenGL device there
// is, at least one, is a software one. With a GPU, with no OpenGL at all, or when the devices are
// unknown, the engine's defaults stay.
inline bool ShouldUseCpuRendering(const RenderingInputs& inputs) {
  if (inputs.skia_cpu_rendering || inputs.gsk_renderer || inputs.disable_compositing) return false;
  if (!inputs.devices || inputs.devices->empty()) return false;
  for (GlDevice device : *inputs.devices)
    if (device != GlDevice::Software) return false;
  return true;
}

struct RenderingVariable {
  const char* name;
  const char* value;
  bool operator==(const RenderingVariable& other) const {
    return std::string_view(name) == other.name && std::string_view(value) == other.value;
  }
};

// The variables to set before GTK starts, none when the defaults stay. GTK's switch is left out
// when the user set that variable, whatever to: it holds the user's own flags.
inline std::vector<RenderingVariable> RenderingVariables(const RenderingInputs& inputs) {
  if (!ShouldUseCpuRendering(inputs)) return {};
  std::vector<RenderingVariable> variables = {
      {kGskRendererVariable, kGskCpuRendererValue},
      {kSkiaCpuRenderingVariable, kSkiaCpuRenderingValue},
      {kDisableCompositingVariable, kDisableCompositingValue},
  };
  if (inputs.gtk_minor_version >= kGdkDisableSinceMinor) {
    if (!inputs.gdk_disable) variables.push_back({kGdkDisableVariable, kGdkDisableNoGlValue});
  } else if (!inputs.gdk_debug) {
    variables.push_back({kGdkDebugVariable, kGdkDebugNoGlValue});
  }
  return variables;
}

// Lists the OpenGL devices through the EGL library (libEGL.so.1, loaded here and kept loaded:
// GTK loads it anyway when it draws with OpenGL). No display connection, no driver loaded:
// a few milliseconds. nullopt when EGL or its device enumeration is missing.
std::optional<std::vector<GlDevice>> ListGlDevices();

// Runs before GTK and WebKit start, while the process has one thread: reads the variables, lists
// the devices only when the user chose no renderer, and sets the variables RenderingVariables
// names. The engine's processes inherit them. Returns those it set.
std::vector<RenderingVariable> ChooseRendering();

}  // namespace cobalune
