// Recycled storage for engine components: the memory of a destroyed component (the object with
// its reference counts, once the last Handle to it is gone) is kept for the next component of the
// same size instead of going back to the heap, so that a game adding and removing components all
// the time (a sound and its source per play) takes its storage from a list, not from the heap.
//
// Ownership: the kept blocks belong to the engine for the life of the process, at most
// kKeptPerSize of each size (the rest go back to the heap). Thread-safety: blocks are kept and
// reused on the engine's main thread; a block taken or given on another thread (a last Handle
// dropped there) comes from or goes to the heap. Under AddressSanitizer nothing is kept, so a
// read of a destroyed component is still caught. Failure: as operator new (std::bad_alloc).
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <new>

namespace platform::detail {

constexpr std::size_t kKeptPerSize = 1024;

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kKeepBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kKeepBlocks = false;
#else
inline constexpr bool kKeepBlocks = true;
#endif
#else
inline constexpr bool kKeepBlocks = true;
#endif

// Sizes in steps of kBlockStep bytes up to kLargestKept; larger components always use the heap.
constexpr std::size_t kBlockStep = 16;
constexpr std::size_t kLargestKept = 4096;

// The blocks kept for one rounded size: a stack with room for kKeptPerSize, made at the first
// block kept. Trivial, so that the lists need no construction and are never destroyed (objects
// may be destroyed during exit).
struct KeptList {
  void** blocks = nullptr;
  std::size_t count = 0;
};

struct KeptBlocks {
  // ThreadMark() of the thread that keeps and reuses blocks (the engine's main thread); null
  // until the engine's state is made.
  const void* keeper = nullptr;
  KeptList lists[kLargestKept / kBlockStep + 1];  // by rounded size / kBlockStep
};

// Main thread only (the keeper); read by the inline TakeBlock below, so that a component's
// creation takes its block without a call into the engine.
extern constinit KeptBlocks keptBlocks;

// One byte per thread: its address names the calling thread (unique among live threads) without
// a call, as the main-thread test runs at every block taken. Initial-exec: the engine's library
// is loaded with the program.
extern constinit thread_local char threadMark [[gnu::tls_model("initial-exec")]];
inline const void* ThreadMark() { return &threadMark; }

// A block from the heap of `size` rounded up to kBlockStep (what the kept lists hold).
void* HeapBlock(std::size_t size);

// The kept list for blocks of `size` when this thread keeps blocks of that size (null
// otherwise): taking and giving ask the same question, so a block goes back where it came from.
inline KeptList* KeptListFor(std::size_t size) {
  if constexpr (kKeepBlocks) {
    const std::size_t index = (size + kBlockStep - 1) / kBlockStep;
    if (index < std::size(keptBlocks.lists) && keptBlocks.keeper == ThreadMark())
      return &keptBlocks.lists[index];
  }
  return nullptr;
}

// A block of at least `size` bytes, aligned as operator new aligns.
inline void* TakeBlock(std::size_t size) {
  if (KeptList* list = KeptListFor(size); list && list->count != 0) return list->blocks[--list->count];
  return HeapBlock(size);
}
// Gives back a block that TakeBlock answered for the same `size`.
void GiveBlock(void* block, std::size_t size) noexcept;

template <class T>
struct RecycledStorage {
  using value_type = T;
  RecycledStorage() = default;
  template <class U>
  RecycledStorage(const RecycledStorage<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      return std::allocator<T>().allocate(n);
    } else {
      return static_cast<T*>(TakeBlock(n * sizeof(T)));
    }
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      std::allocator<T>().deallocate(p, n);
    } else {
      GiveBlock(p, n * sizeof(T));
    }
  }
  template <class U>
  friend bool operator==(const RecycledStorage&, const RecycledStorage<U>&) noexcept {
    return true;
  }
};

}  // namespace platform::detail
