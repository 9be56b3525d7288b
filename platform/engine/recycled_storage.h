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
#include <memory>
#include <new>

namespace platform::detail {

constexpr std::size_t kKeptPerSize = 1024;

// A block of at least `size` bytes, aligned as operator new aligns.
void* TakeBlock(std::size_t size);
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
