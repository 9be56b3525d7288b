// The engine's count of destroyed objects: how many scene objects and components have been
// destroyed in this process. It only grows, so code that keeps raw pointers to engine objects
// between frames can tell, with one load, whether any of them may have gone since it last checked
// them against their weak references.
//
// Thread-safety: main thread only, like the destructions it counts. Failure: none.
#pragma once

#include <cstdint>

namespace platform {

std::uint64_t DestructionCount();

}  // namespace platform
