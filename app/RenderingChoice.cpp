#include "RenderingChoice.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dirent.h>
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>

#include "EngineEnvironment.h"

namespace cobalune {

namespace {

// Copied, because a later setenv may invalidate the pointer getenv returned.
std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::vector<GlDevice>> ListGlDevices() {
  void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (!egl) return std::nullopt;
  auto get_proc_address =
      reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(egl, "eglGetProcAddress"));
  auto query_string = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(dlsym(egl, "eglQueryString"));
  if (!get_proc_address || !query_string) return std::nullopt;

  // Client extensions: asked of no display, so no display connection and no driver.
  const char* client = query_string(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!client || !HasExtension(client, "EGL_EXT_device_enumeration") ||
      !HasExtension(client, "EGL_EXT_device_query"))
    return std::nullopt;
  // eglGetProcAddress may return a pointer even for an unsupported function, so the extension
  // check has to come first.
  auto query_devices =
      reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(get_proc_address("eglQueryDevicesEXT"));
  auto query_device_string =
      reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(get_proc_address("eglQueryDeviceStringEXT"));
  if (!query_devices || !query_device_string) return std::nullopt;

  EGLint count = 0;
  if (!query_devices(0, nullptr, &count) || count < 0) return std::nullopt;
  std::vector<EGLDeviceEXT> handles(static_cast<size_t>(count));
  if (count > 0 && !query_devices(count, handles.data(), &count)) return std::nullopt;
  // The second call rewrites count: if 2 devices were announced and 1 was filled in, the unfilled
  // handle is dropped here.
  handles.resize(static_cast<size_t>(count));

  std::vector<GlDevice> devices;
  for (EGLDeviceEXT handle : handles) {
    const char* extensions = query_device_string(handle, EGL_EXTENSIONS);
    // A device without an extension string counts as Hardware, which rules out CPU rendering.
    devices.push_back(ClassifyEglDevice(extensions ? extensions : ""));
  }
  return devices;
}

namespace {

// Starts this process's EGL library with a vendor list that names no vendor: glvnd reads the
// list once, as the library starts, so the switch is taken away again at once and the engine's
// processes never see it.
void StartEglWithoutVendors() {
  void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (!egl) return;
  auto query_string = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(dlsym(egl, "eglQueryString"));
  if (!query_string) return;
  setenv(kEglVendorFilesVariable, kNoEglVendors, 1);
  query_string(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  unsetenv(kEglVendorFilesVariable);
}

}  // namespace

bool HasGpuDeviceNodes() {
  if (access("/dev/nvidiactl", F_OK) == 0) return true;
  DIR* dri = opendir("/dev/dri");
  if (!dri) return false;
  bool found = false;
  while (const dirent* entry = readdir(dri))
    if (entry->d_name[0] != '.') found = true;
  closedir(dri);
  return found;
}

void ProbeOpenGl(RenderingInputs& inputs) {
  inputs.gpu_device_nodes = HasGpuDeviceNodes();
  if (inputs.gpu_device_nodes) inputs.devices = ListGlDevices();
}

std::vector<RenderingVariable> ChooseRendering() {
  RenderingInputs inputs;
  inputs.skia_cpu_rendering = Variable(kSkiaCpuRenderingVariable);
  inputs.gsk_renderer = Variable(kGskRendererVariable);
  inputs.disable_compositing = Variable(kDisableCompositingVariable);
  // The probe only runs when its answer can change something.
  if (!inputs.skia_cpu_rendering && !inputs.gsk_renderer && !inputs.disable_compositing)
    ProbeOpenGl(inputs);
  inputs.gdk_debug = Variable(kGdkDebugVariable);
  inputs.gdk_disable = Variable(kGdkDisableVariable);
  inputs.egl_vendors_chosen =
      Variable(kEglVendorFilesVariable).has_value() || Variable(kEglVendorDirsVariable).has_value();
  // The library's own version, read without starting it.
  inputs.gtk_minor_version = gtk_get_minor_version();
  const std::vector<RenderingVariable> variables = RenderingVariables(inputs);
  for (const RenderingVariable& variable : variables)
    SetForEngineUnlessSet(variable.name, variable.value);
  if (StartEglWithoutDrivers(inputs)) StartEglWithoutVendors();
  return variables;
}

}  // namespace cobalune
