/*
 * Gives a block back to the kept stack of its size while that has room, and otherwise to the heap.
 */
#include "platform/engine/recycled_storage.h"

namespace platform::detail {

constinit KeptBlocks keptBlocks;
constinit thread_local char threadMark = 0;

namespace {

std::size_t Rounded(std::size_t size) { return (size + kBlockStep - 1) / kBlockStep * kBlockStep; }

}  // namespace

void* HeapBlock(std::size_t size) { return ::operator new(Rounded(size)); }

void GiveBlock(void* block, std::size_t size) noexcept {
  if (KeptList* list = KeptListFor(size)) {
    // Must not throw from a noexcept function: if the array can't be allocated, the block just
    // goes to the heap.
    if (!list->blocks) list->blocks = new (std::nothrow) void*[kKeptPerSize];
    if (list->blocks && list->count < kKeptPerSize) {
      list->blocks[list->count++] = block;
      return;
    }
  }
  ::operator delete(block);
}

}  // namespace platform::detail
