#include "EngineAllocator.h"

#include "EngineEnvironment.h"

namespace cobalune {

void TuneEngineAllocator() {
  SetForEngineUnlessSet(kGlibcTunablesVariable, kEngineAllocatorTunables);
}

}  // namespace cobalune
