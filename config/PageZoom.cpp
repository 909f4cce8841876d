/*
 * Reads, steps and stores the page zoom as a whole percentage. Text that is no number within the
 * range of kZoomSteps reads as kDefaultZoom.
 */
#include "PageZoom.h"

#include <algorithm>

#include "ProfileFile.h"
#include "SystemConfig.h"

namespace cobalune {

int ParseZoom(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // Three digits at most keep value below 1000, so it cannot overflow; "0100" is already too long.
  if (text.empty() || text.size() > 3) return kDefaultZoom;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return kDefaultZoom;
    value = value * 10 + (c - '0');
  }
  return value >= kZoomSteps.front() && value <= kZoomSteps.back() ? value : kDefaultZoom;
}

int ZoomIn(int percent) {
  // The first step strictly above percent, so a value between two steps moves to the upper one.
  // This search and ZoomOut's need kZoomSteps in ascending order.
  const auto next = std::ranges::upper_bound(kZoomSteps, percent);
  return next == kZoomSteps.end() ? kZoomSteps.back() : *next;
}

int ZoomOut(int percent) {
  const auto next = std::ranges::lower_bound(kZoomSteps, percent);
  return next == kZoomSteps.begin() ? kZoomSteps.front() : *(next - 1);
}

int ReadZoom(const Settings& settings) {
  const TLayeredIni ini(ConfigFileName(settings), SystemConfigFileName());
  return ParseZoom(ini.ReadString("Custom", "Zoom", ""));
}

void SaveZoom(const Settings& settings, int percent) {
  SaveZoom(ConfigFileName(settings), percent);
}

void SaveZoom(const std::string& config_file, int percent) {
  TIniFile ini(config_file);
  ini.WriteString("Custom", "Zoom", std::to_string(percent));
}

}  // namespace cobalune
