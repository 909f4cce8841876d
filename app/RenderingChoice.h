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

// glvnd's switches naming the EGL vendor libraries (the drivers) to load; a user who set one
// chose the drivers.
inline constexpr char kEglVendorFilesVariable[] = "__EGL_VENDOR_LIBRARY_FILENAMES";
inline constexpr char kEglVendorDirsVariable[] = "__EGL_VENDOR_LIBRARY_DIRS";
// The vendor list the launcher's own process starts EGL with when nothing in it draws with
// OpenGL: a file that names no vendor, so EGL loads no driver.
inline constexpr char kNoEglVendors[] = "/dev/null";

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
  // The OpenGL devices; nullopt when they could not be listed or were not asked for.
  std::optional<std::vector<GlDevice>> devices;
  // The user's WEBKIT_DISABLE_COMPOSITING_MODE, a renderer variable too.
  std::optional<std::string> disable_compositing = std::nullopt;
  // The user's GTK switches, each left as the user set it.
  std::optional<std::string> gdk_debug = std::nullopt;
  std::optional<std::string> gdk_disable = std::nullopt;
  // GTK 4's minor version, which names the switch that turns OpenGL off.
  unsigned gtk_minor_version = 0;
  // Whether the user set either of glvnd's vendor switches.
  bool egl_vendors_chosen = false;
  // Whether the machine has GPU device nodes (HasGpuDeviceNodes). Without any, no driver has a
  // GPU to draw with: the only OpenGL device EGL can offer is the software rasteriser, and EGL
  // is not even asked.
  bool gpu_device_nodes = true;
};

// CPU rendering when the user set none of the renderer variables and every OpenGL device there
// is, at least one, is a software one: on a machine without GPU device nodes (the engine paints
// on the CPU there even without any OpenGL), or where EGL lists only software devices. Where there
// are GPU device nodes, with a GPU, with no OpenGL at all, or when the devices are unknown, the
// engine's defaults stay.
inline bool ShouldUseCpuRendering(const RenderingInputs& inputs) {
  if (inputs.skia_cpu_rendering || inputs.gsk_renderer || inputs.disable_compositing) return false;
  if (!inputs.gpu_device_nodes) return true;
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

// Whether the launcher's own process starts EGL without drivers. With CPU rendering and GTK's
// OpenGL turned off by the launcher's switch, nothing in that process draws with OpenGL, yet the
// engine's window side would still load the driver to ask it about buffer sharing that CPU
// rendering never uses: on Mesa, the software rasteriser and LLVM, some 24 MiB to map and
// relocate, about 30 ms of the start. The engine's page process needs EGL and still gets its
// driver: the switch is set only while this process's EGL library starts, and its children
// inherit the environment without it. Only on a machine without GPU device nodes, where the
// probe has not started EGL already; not when the user set GTK's switch (their flags may draw
// with OpenGL) or chose the EGL drivers.
inline bool StartEglWithoutDrivers(const RenderingInputs& inputs) {
  if (!ShouldUseCpuRendering(inputs) || inputs.gpu_device_nodes || inputs.egl_vendors_chosen)
    return false;
  return inputs.gtk_minor_version >= kGdkDisableSinceMinor ? !inputs.gdk_disable
                                                           : !inputs.gdk_debug;
}

// Lists the OpenGL devices through the EGL library (libEGL.so.1, loaded here and kept loaded:
// GTK loads it anyway when it draws with OpenGL). No display connection, no driver loaded:
// a few milliseconds. nullopt when EGL or its device enumeration is missing.
std::optional<std::vector<GlDevice>> ListGlDevices();

// Whether the machine shows a device node a GPU's OpenGL driver would use: anything in
// /dev/dri (Mesa's drivers and the kernel's display drivers) or NVIDIA's control node.
bool HasGpuDeviceNodes();

// What the rule needs to know of the machine's OpenGL: its GPU device nodes, and only where
// there are some, the devices EGL lists (which starts this process's EGL library).
void ProbeOpenGl(RenderingInputs& inputs);

// Runs before GTK and WebKit start, while the process has one thread: reads the variables, probes
// OpenGL only when the user chose no renderer, and sets the variables RenderingVariables
// names. The engine's processes inherit them. Starts this process's EGL library without drivers
// when StartEglWithoutDrivers says so. Returns the variables it set.
std::vector<RenderingVariable> ChooseRendering();

}  // namespace cobalune
