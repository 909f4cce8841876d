#include "EngineAllocator.h"

#include <cstdlib>

namespace cobalune {
namespace {

bool tuned = false;

}  // namespace

std::optional<std::string> EngineAllocatorTunables(const std::optional<std::string>& inherited) {
  if (inherited) return std::nullopt;
  return std::string(kEngineAllocatorTunables);
}

void TuneEngineAllocator() {
  const char* inherited = std::getenv(kGlibcTunablesVariable);
  const std::optional<std::string> value =
      EngineAllocatorTunables(inherited ? std::optional<std::string>(inherited) : std::nullopt);
  tuned = value.has_value();
  if (tuned) ::setenv(kGlibcTunablesVariable, value->c_str(), 1);
}

bool EngineAllocatorTuned() {
  return tuned;
}

}  // namespace cobalune
