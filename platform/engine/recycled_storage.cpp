#include "platform/engine/recycled_storage.h"

#include <array>
#include <thread>
#include <vector>

#include "platform/engine/engine_internal.h"

namespace platform::detail {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeep = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeep = false;
#else
constexpr bool kKeep = true;
#endif
#else
constexpr bool kKeep = true;
#endif

// Sizes in steps of 16 bytes up to kLargest; larger components always use the heap.
constexpr std::size_t kStep = 16;
constexpr std::size_t kLargest = 4096;

std::size_t Rounded(std::size_t size) { return (size + kStep - 1) / kStep * kStep; }

using Lists = std::array<std::vector<void*>, kLargest / kStep + 1>;

// Kept runs at every block taken or given: inlined, with the one-time making out of line.
[[gnu::noinline]] Lists* NewLists() { return new Lists(); }

[[gnu::always_inline]] inline Lists& Kept() {
  static Lists* const kept = NewLists();  // never destroyed
  return *kept;
}

bool Keeps(std::size_t size) {
  return kKeep && size <= kLargest && std::this_thread::get_id() == State().mainThread;
}

}  // namespace

void* TakeBlock(std::size_t size) {
  const std::size_t rounded = Rounded(size);
  if (Keeps(rounded)) {
    auto& list = Kept()[rounded / kStep];
    if (!list.empty()) {
      void* block = list.back();
      list.pop_back();
      return block;
    }
  }
  return ::operator new(rounded);
}

void GiveBlock(void* block, std::size_t size) noexcept {
  const std::size_t rounded = Rounded(size);
  if (Keeps(rounded)) {
    auto& list = Kept()[rounded / kStep];
    if (list.size() < kKeptPerSize) {
      try {
        list.push_back(block);
        return;
      } catch (...) {
        // No room to keep it: it goes back to the heap.
      }
    }
  }
  ::operator delete(block);
}

}  // namespace platform::detail
