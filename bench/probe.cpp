// cobalune-bench-probe: the cost of the launcher's OpenGL probe, measured in a process that has
// GTK and WebKit mapped as the launcher has when the probe runs (before either initialises).
//   cobalune-bench-probe
// Prints "probe WALL_MS CPU_MS DEVICES", DEVICES like "software" or "hardware,software". On a
// machine without GPU device nodes EGL is not asked at all.
#include <gtk/gtk.h>
#include <time.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <string>

#include "RenderingChoice.h"

namespace {

double Seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main() {
  // Keeps both libraries linked, so they are loaded before the probe as in the launcher.
  if (gtk_get_major_version() != 4 || webkit_get_major_version() < 2) return 1;

  const double wall = Seconds(CLOCK_MONOTONIC);
  const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  cobalune::RenderingInputs inputs;
  cobalune::ProbeOpenGl(inputs);
  // Without GPU device nodes the software rasteriser is all the machine can offer.
  const auto devices = inputs.gpu_device_nodes
                           ? inputs.devices
                           : std::optional(std::vector{cobalune::GlDevice::Software});
  const double wall_ms = (Seconds(CLOCK_MONOTONIC) - wall) * 1000;
  const double cpu_ms = (Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) * 1000;

  std::string names;
  if (!devices) names = "unknown";
  for (cobalune::GlDevice device : devices.value_or(std::vector<cobalune::GlDevice>{})) {
    if (!names.empty()) names += ",";
    names += device == cobalune::GlDevice::Software ? "software" : "hardware";
  }
  printf("probe %.2f %.2f %s\n", wall_ms, cpu_ms, names.empty() ? "none" : names.c_str());
  return 0;
}
